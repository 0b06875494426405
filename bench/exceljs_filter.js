// The exceljs peer: the same filter as tavrel-filter, written the way an exceljs user would.
//
//     node exceljs_filter.js IN.xlsx OUT.xlsx SHEET COLUMN MIN_SIZE
//
// For every row from 1 to the last row holding a value, the cell of COLUMN keeps the text of its
// rich-text runs whose font size reaches MIN_SIZE, written back as one run in 宋体 9 pt.
'use strict';

const ExcelJS = require('exceljs');

async function main() {
  const [input, output, sheetText, column, minText] = process.argv.slice(2);
  if (!minText) {
    console.error('usage: node exceljs_filter.js IN.xlsx OUT.xlsx SHEET COLUMN MIN_SIZE');
    process.exit(64);
  }
  const minSize = Number(minText);
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.readFile(input);
  const sheet = workbook.worksheets[Number(sheetText) - 1];
  if (!sheet) process.exit(2);

  let lastRow = 0;
  sheet.eachRow((row, number) => {
    if (row.hasValues) lastRow = number;
  });

  for (let r = 1; r <= lastRow; ++r) {
    const cell = sheet.getCell(column + r);
    const value = cell.value;
    let text = '';
    if (value && Array.isArray(value.richText)) {
      for (const run of value.richText) {
        if (run.font && (run.font.size || 0) >= minSize) text += run.text;
      }
    }
    cell.value = { richText: [{ font: { name: '宋体', size: 9 }, text }] };
  }
  await workbook.xlsx.writeFile(output);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
