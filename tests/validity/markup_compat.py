"""Markup Compatibility processing (ECMA-376 Part 3), as a consumer that understands only the
namespaces of the standard's schemas does it before it looks at a part: each
mc:AlternateContent becomes the content of its first mc:Choice whose Requires namespaces are
all understood, else of its mc:Fallback; elements and attributes of namespaces that
mc:Ignorable names and that are not understood are dropped (an element that mc:ProcessContent
names gives its children to its parent instead); every mc attribute goes. A namespace that
mc:MustUnderstand names and that is not understood makes the part unusable: that is returned
as a problem. Works in place on an lxml tree."""

from lxml import etree

MC_NS = "http://schemas.openxmlformats.org/markup-compatibility/2006"
XML_NS = "http://www.w3.org/XML/1998/namespace"


def _namespaces(element, attribute):
    """The namespaces a space-separated list of prefixes on `element` names."""
    value = element.get(f"{{{MC_NS}}}{attribute}")
    if not value:
        return set()
    scope = element.nsmap
    return {scope[prefix] for prefix in value.split() if prefix in scope}


def _process_content_names(element):
    """(namespace, local name or "*") pairs that mc:ProcessContent on `element` names."""
    value = element.get(f"{{{MC_NS}}}ProcessContent")
    if not value:
        return set()
    names = set()
    for item in value.split():
        prefix, _, local = item.partition(":")
        if prefix in element.nsmap and local:
            names.add((element.nsmap[prefix], local))
    return names


def _append_text(parent, position, text):
    """Puts `text` where the child at `position` of `parent` stands, as it leaves."""
    if not text:
        return
    if position == 0:
        parent.text = (parent.text or "") + text
    else:
        previous = parent[position - 1]
        previous.tail = (previous.tail or "") + text


def _unwrap(element):
    """Puts `element`'s children where it stood and removes it, keeping the text around."""
    parent = element.getparent()
    position = parent.index(element)
    children = list(element)
    tail = element.tail or ""
    _append_text(parent, position, element.text or "")
    if children:
        children[-1].tail = (children[-1].tail or "") + tail
        tail = ""
    parent.remove(element)
    for offset, child in enumerate(children):
        parent.insert(position + offset, child)
    _append_text(parent, position + len(children), tail)


def _remove(element):
    parent = element.getparent()
    position = parent.index(element)
    tail = element.tail or ""
    parent.remove(element)
    _append_text(parent, position, tail)


def _resolve_alternate_content(root, understood):
    while True:
        found = root.xpath("//mc:AlternateContent[not(ancestor::mc:AlternateContent)]",
                           namespaces={"mc": MC_NS})
        if not found:
            return
        for alternate in found:
            chosen = None
            for branch in alternate:
                if not isinstance(branch.tag, str):
                    continue
                if branch.tag == f"{{{MC_NS}}}Choice":
                    required = (branch.get("Requires") or "").split()
                    if required and all(branch.nsmap.get(p) in understood for p in required):
                        chosen = branch
                        break
                elif branch.tag == f"{{{MC_NS}}}Fallback":
                    chosen = branch
                    break
            if chosen is not None:
                alternate.remove(chosen)
                alternate.getparent().replace(alternate, chosen)
                _unwrap(chosen)
            else:
                _remove(alternate)


def process(root, understood):
    """Applies Markup Compatibility to the tree under `root` in place; returns the problems
    found (texts). `understood`: the namespaces the consumer knows."""
    problems = []
    understood = set(understood) | {XML_NS}
    for element in root.xpath("//*[@mc:MustUnderstand]", namespaces={"mc": MC_NS}):
        for namespace in _namespaces(element, "MustUnderstand") - understood:
            problems.append(f"mc:MustUnderstand names {namespace}, which is not understood")
    _resolve_alternate_content(root, understood)
    scopes = root.xpath("//*[@mc:Ignorable]", namespaces={"mc": MC_NS})
    for scope in scopes:
        if scope.getparent() is None and scope is not root:
            continue  # dropped with an ignored ancestor
        for namespace in _namespaces(scope, "Ignorable") - understood:
            _drop_namespace(scope, namespace)
    for element in root.xpath("//*[@*[namespace-uri()=$mc]]", mc=MC_NS):
        for name in [n for n in element.attrib if n.startswith(f"{{{MC_NS}}}")]:
            del element.attrib[name]
    return problems


def _drop_namespace(scope, namespace):
    for attribute in scope.xpath("descendant-or-self::*/@*[namespace-uri()=$ns]", ns=namespace):
        owner = attribute.getparent()
        if owner is not None and attribute.attrname in owner.attrib:
            del owner.attrib[attribute.attrname]
    while True:
        # outermost first; an unwrapped element's own children of the namespace come next round
        found = scope.xpath(
            "descendant::*[namespace-uri()=$ns][not(ancestor::*[namespace-uri()=$ns])]",
            ns=namespace)
        if not found:
            return
        for element in found:
            if _content_is_processed(element):
                _unwrap(element)
            else:
                _remove(element)


def _content_is_processed(element):
    name = etree.QName(element)
    ancestor = element
    while ancestor is not None:
        names = _process_content_names(ancestor)
        if (name.namespace, name.localname) in names or (name.namespace, "*") in names:
            return True
        ancestor = ancestor.getparent()
    return False
