"""An .xlsx package as a reader that trusts nothing sees it: its ZIP entries, its parts by
name (compared without regard to case, as the package format says), their content types and
their relationships. Reading never raises for a damaged package: what cannot be read becomes a
finding and the rest is still offered to the checks."""

import hashlib
import posixpath
import urllib.parse
import zipfile
import zlib

from lxml import etree

from findings import Finding

CONTENT_TYPES = "[Content_Types].xml"
PACKAGE_RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
CONTENT_TYPES_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
XML_PARSER = etree.XMLParser(resolve_entities=False, no_network=True, huge_tree=True,
                             remove_blank_text=False)


def part_key(name):
    """The name two spellings of one part share: a backslash or leading slash changes nothing,
    and part names compare without regard to case."""
    return name.replace("\\", "/").lstrip("/").lower()


def rels_part_of(part):
    """The relationships part of `part` ("" names the package itself)."""
    folder, name = posixpath.split(part)
    return posixpath.join(folder, "_rels", name + ".rels")


class Relationship:
    def __init__(self, rel_id, rel_type, target, external, source_part):
        self.id = rel_id
        self.type = rel_type
        self.target = target
        self.external = external
        self.part = None if external else _resolve_target(source_part, target)

    def has_type(self, suffix):
        """Transitional and Strict spell a relationship type under different roots."""
        return self.type.rsplit("/", 1)[-1] == suffix


def _resolve_target(source_part, target):
    path = urllib.parse.unquote(target.split("#", 1)[0])
    if not path:
        return None
    if path.startswith("/"):
        return posixpath.normpath(path).lstrip("/")
    joined = posixpath.normpath(posixpath.join(posixpath.dirname(source_part), path))
    return None if joined.startswith("..") else joined.lstrip("/")


class Package:
    def __init__(self, path):
        self.path = path
        self.findings = []  # ZIP-level faults
        self.parts = {}  # part_key -> bytes
        self.names = {}  # part_key -> name as stored
        self._trees = {}
        self._rels = {}
        self._read(path)
        self._content_types = self._read_content_types()

    def _read(self, path):
        try:
            archive = zipfile.ZipFile(path)
        except (zipfile.BadZipFile, OSError, ValueError) as error:
            self.findings.append(Finding("zip-unreadable", "", "", str(error)))
            return
        with archive:
            seen = {}
            for info in archive.infolist():
                if info.is_dir():
                    continue
                key = part_key(info.filename)
                if key in seen:
                    self.findings.append(Finding(
                        "zip-duplicate-name", key, "",
                        f"entries {seen[key]!r} and {info.filename!r} name one part"))
                    continue
                seen[key] = info.filename
                try:
                    data = archive.read(info)  # checks the CRC as it reads
                except (zipfile.BadZipFile, zlib.error, OSError, ValueError,
                        NotImplementedError, RuntimeError) as error:
                    self.findings.append(Finding("zip-damaged-entry", key, "", str(error)))
                    continue
                self.parts[key] = data
                self.names[key] = info.filename.replace("\\", "/").lstrip("/")

    def has(self, part):
        return part is not None and part_key(part) in self.parts

    def bytes_of(self, part):
        return self.parts.get(part_key(part))

    def digest(self, part):
        data = self.bytes_of(part)
        return None if data is None else hashlib.sha256(data).digest()

    def name_of(self, part):
        return self.names.get(part_key(part), part)

    def tree(self, part):
        """The parsed part, or None when absent; raises etree.XMLSyntaxError when it is not
        well-formed (the checks report that once, as their own finding)."""
        key = part_key(part)
        if key not in self._trees:
            data = self.parts.get(key)
            self._trees[key] = None if data is None else etree.fromstring(data, XML_PARSER)
        return self._trees[key]

    def safe_tree(self, part):
        try:
            return self.tree(part)
        except etree.XMLSyntaxError:
            return None

    # --- content types

    def _read_content_types(self):
        defaults, overrides = {}, {}
        root = self.safe_tree(CONTENT_TYPES)
        if root is not None:
            for element in root:
                if not isinstance(element.tag, str):
                    continue
                name = etree.QName(element).localname
                if name == "Default":
                    defaults[element.get("Extension", "").lower()] = element.get("ContentType")
                elif name == "Override":
                    overrides[part_key(element.get("PartName", ""))] = element.get("ContentType")
        return defaults, overrides

    def content_type(self, part):
        defaults, overrides = self._content_types
        key = part_key(part)
        if key in overrides:
            return overrides[key]
        base = posixpath.basename(key)
        return defaults.get(base.rsplit(".", 1)[1]) if "." in base else None

    # --- relationships

    def relationships(self, part):
        """The relationships of `part` ("" for the package), in their order."""
        key = part_key(part)
        if key not in self._rels:
            found = []
            root = self.safe_tree(rels_part_of(part))
            if root is not None:
                for element in root.iter(f"{{{PACKAGE_RELS_NS}}}Relationship"):
                    found.append(Relationship(
                        element.get("Id"), element.get("Type", ""), element.get("Target", ""),
                        element.get("TargetMode") == "External", part))
            self._rels[key] = found
        return self._rels[key]

    def related(self, part, suffix):
        """The parts `part` relates to with the relationship type ending in `suffix`."""
        return [r.part for r in self.relationships(part) if r.has_type(suffix) and r.part]

    def workbook_part(self):
        found = self.related("", "officeDocument")
        return found[0] if found else None
