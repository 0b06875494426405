"""Schema validation of a part with libxml2 (through lxml) against the ECMA-376 schemas: the
schema is chosen by the namespace of the part's root element (Transitional or Strict, SpreadsheetML,
DrawingML or the package's own), loaded once per process, and applied after Markup
Compatibility processing. Findings carry a place that names the element by its identifying
attributes (a cell by its reference), so that the same fault in a source and its copy has
the same key even where the copy's rows moved."""

import glob
import os
import re

from lxml import etree

import markup_compat
from findings import Finding
from package import XML_PARSER

# Attributes that name an element among its siblings, tried in this order.
_IDENTIFYING = ("r", "ref", "sqref", "Id", "PartName", "Extension", "sheetId", "name", "id")
XML_SPACE = "{http://www.w3.org/XML/1998/namespace}space"
_PLACE_OF_FAULT = re.compile(r"^(Element '[^']*'(?:, attribute '[^']*')?)")


class _LocalSchemas(etree.Resolver):
    """Resolves a remote schemaLocation (the Dublin Core ones) to the file of the same name
    beside the schemas, so that loading never reaches the network."""

    def __init__(self, folder):
        super().__init__()
        self.folder = folder

    def resolve(self, url, public_id, context):
        if os.path.isfile(url):
            return None
        local = os.path.join(self.folder, os.path.basename(url))
        return self.resolve_filename(local, context) if os.path.isfile(local) else None


def _target_namespace(path):
    return etree.parse(path).getroot().get("targetNamespace")


class SchemaSet:
    """The schemas of one folder (Transitional at its top, Strict in strict/)."""

    def __init__(self, folder):
        self.folder = folder
        self._files = {}  # namespace -> schema file
        self._loaded = {}
        transitional, strict = set(), set()
        for path in sorted(glob.glob(os.path.join(folder, "*.xsd"))):
            namespace = _target_namespace(path)
            self._files.setdefault(namespace, path)
            transitional.add(namespace)
        package_level = {ns for ns, path in self._files.items()
                         if re.match(r"(opc-|dc|xml)", os.path.basename(path))}
        for path in sorted(glob.glob(os.path.join(folder, "strict", "*.xsd"))):
            namespace = _target_namespace(path)
            self._files.setdefault(namespace, path)
            strict.add(namespace)
        self._strict = strict
        self._understood_transitional = transitional
        self._understood_strict = strict | package_level
        self._parser = etree.XMLParser(no_network=True)
        self._parser.resolvers.add(_LocalSchemas(folder))

    def schema_for(self, namespace):
        if namespace not in self._files:
            return None
        if namespace not in self._loaded:
            document = etree.parse(self._files[namespace], self._parser)
            self._loaded[namespace] = etree.XMLSchema(document)
        return self._loaded[namespace]

    def understood(self, namespace):
        """What a consumer of a part whose root is in `namespace` understands."""
        if namespace in self._strict:
            return self._understood_strict
        return self._understood_transitional

    def validate(self, part, data):
        """Findings of one part's bytes; none for a part whose root namespace has no schema."""
        try:
            root = etree.fromstring(data, XML_PARSER)
        except etree.XMLSyntaxError as error:
            return [Finding("xml-malformed", part, "", str(error))]
        namespace = etree.QName(root).namespace
        schema = self.schema_for(namespace)
        if schema is None:
            return []
        findings = [Finding("markup-compatibility", part, "", problem)
                    for problem in markup_compat.process(root, self.understood(namespace))]
        findings += _take_white_space_marks(part, root)
        if schema.validate(root):
            return findings
        for error in schema.error_log:
            where = _place(root, error.path)
            match = _PLACE_OF_FAULT.match(error.message)
            what = match.group(1) if match else error.type_name
            findings.append(Finding("schema", part, f"{where} {error.type_name} {what}",
                                    f"line {error.line}: {error.message}"))
        return findings


def _take_white_space_marks(part, root):
    """Removes every xml:space, after checking its value. The schemas give SpreadsheetML's text
    element t a simple type, so they refuse the xml:space="preserve" that every producer
    writes on it (and that a text with white space at an edge needs); XML itself allows the
    attribute anywhere with the values "default" and "preserve"."""
    findings = []
    for element in root.xpath("//*[@xml:space]"):
        value = element.attrib.pop(XML_SPACE)
        if value not in ("default", "preserve"):
            where = _place(root, root.getroottree().getpath(element))
            findings.append(Finding("xml-space", part, where, f"xml:space={value!r}"))
    return findings


def _place(root, path):
    """A path to the element an error names that owes nothing to how many siblings precede it
    where the element has an identifying attribute."""
    try:
        found = root.getroottree().xpath(path) if path else []
    except etree.XPathError:
        found = []
    if not found or not isinstance(found[0], etree._Element):
        return path or "/"
    steps = []
    element = found[0]
    while element is not None:
        name = etree.QName(element).localname
        for attribute in _IDENTIFYING:
            if element.get(attribute) is not None:
                steps.append(f"{name}[@{attribute}={element.get(attribute)!r}]")
                break
        else:
            parent = element.getparent()
            if parent is None:
                steps.append(name)
            else:
                same = [c for c in parent if c.tag == element.tag]
                steps.append(f"{name}[{same.index(element) + 1}]")
        element = element.getparent()
    return "/" + "/".join(reversed(steps))
