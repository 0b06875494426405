"""A finding: one thing a consumer of the package would object to, named by a key that stays
the same between a source and its copy so that the two can be compared."""

from dataclasses import dataclass


@dataclass(frozen=True)
class Finding:
    check: str  # what kind of fault ("cell-order", "schema", ...)
    part: str  # the part it is in, "" for the package
    where: str  # a place inside the part that does not move when other content does
    message: str  # what a person needs to see; not part of the key

    @property
    def key(self):
        return (self.check, self.part.lower(), self.where)

    def __str__(self):
        place = f" {self.where}" if self.where else ""
        part = f" {self.part}" if self.part else ""
        return f"[{self.check}]{part}{place}: {self.message}"


def new_findings(source, copy):
    """The copy's findings whose key none of the source's has."""
    known = {f.key for f in source}
    return [f for f in copy if f.key not in known]
