"""Writes Tavrel's sample workbook: a column of rich-text cells in several font sizes with
Chinese and Latin text, a few plain cells, a number, a formula and a merged range, plus a
second sheet that the filter leaves as it is."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xlsx_writer import Formula, Rich, Run, Sheet, write_workbook  # noqa: E402


def sample_sheets():
    report = Sheet("报表")
    rows = [
        ("A1", "项目说明 Notes", "a plain string: becomes an empty run"),
        ("A2", Rich([Run("重要：", 14, "黑体"), Run("（小字备注）", 4), Run("Keep me", 12)]),
         "runs of 14, 4 and 12 pt"),
        ("A3", Rich([Run("fine print ", 3), Run("正文内容", 11, "宋体")]), "runs of 3 and 11 pt"),
        ("A4", 42, "a number"),
        ("A5", Formula("A4*2", 84), "a formula"),
        ("A6", Rich([Run("合并单元格", 16), Run(" tiny", 2)]), "A6:A7 merged, 16 and 2 pt"),
        ("A8", Rich([Run("全是小字", 4), Run(" all small", 4.5)]), "every run below 5 pt"),
        ("A9", Rich([Run("无格式 "), Run("大字 Big", 20)]), "a run without format, then 20 pt"),
        ("A10", Rich([Run("边界 ", 5), Run("五号以下", 4.9)]), "exactly 5 pt, then 4.9 pt"),
    ]
    for ref, value, note in rows:
        report.set(ref, value).set("B" + ref[1:], note)
    report.merges.append("A6:A7")
    other = Sheet("其他")
    other.set("A1", Rich([Run("第二页不变", 12), Run(" unchanged", 3)]))
    return [report, other]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output", help="path of the .xlsx to write")
    args = parser.parse_args()
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    write_workbook(args.output, sample_sheets())
    print(args.output)


if __name__ == "__main__":
    main()
