"""The scripting API as a RipScript sees it, walked for the reference table
and the object tree: the host object's type (which a RipScript knows as
`sonabelle`), every type of the module and the companion code's classes.

Run inside the program's interpreter by ripscript_reference, which predefines
`module` (the module `sonabelle`), `host_type` and `remarks_text`; it sets
`table` (the CSV text), `tree` (one "object<TAB>kind" line per object, then
"<TAB>member<TAB>kind<TAB>result" per member) and `missing` (the members
without a remark)."""

import inspect
import types

HEADER = ("Object", "Kind", "Member", "Result", "", "Remarks")
METHOD_KINDS = (types.MethodDescriptorType, types.FunctionType, types.BuiltinFunctionType,
                classmethod, staticmethod)
ATTRIBUTE_KINDS = (types.GetSetDescriptorType, types.MemberDescriptorType, property)


def read_remarks(text):
    """{"Object.member" or "Object": paragraph}: a name on a line of its own,
    then the paragraph's lines up to a blank line."""
    remarks, name, lines = {}, None, []
    for line in text.splitlines() + [""]:
        if not line.strip():
            if name is not None:
                remarks[name] = " ".join(lines)
            name, lines = None, []
        elif name is None:
            name = line.strip()
        else:
            lines.append(line.strip())
    return remarks


def field_list(docstring):
    """(parameter names in order, result type) of a docstring's field list,
    or None without one."""
    fields = [line.strip() for line in (docstring or "").splitlines() if line.strip().startswith(":")]
    if not fields:
        return None
    names, result = [], ""
    for field in fields:
        if field.startswith(":param ") and field.endswith(":"):
            names.append(field[len(":param "):-1].split()[-1])
        elif field.startswith(":rtype:"):
            result = field[len(":rtype:"):].strip()
    return names, result


def python_parameters(function):
    try:
        signature = inspect.signature(function)
    except (TypeError, ValueError):
        return None
    return [name for name in signature.parameters if name not in ("self", "cls")]


def describe_member(owner, name, value):
    """(kind, member column, result) of a public member, or None."""
    if isinstance(value, METHOD_KINDS):
        function = value.__func__ if isinstance(value, (classmethod, staticmethod)) else value
        fields = field_list(getattr(function, "__doc__", None))
        if fields is not None:
            parameters, result = fields
        else:
            parameters, result = python_parameters(function) or [], ""
        return "method", "%s(%s)" % (name, ", ".join(parameters)), result
    if isinstance(value, ATTRIBUTE_KINDS):
        fields = field_list(getattr(value, "__doc__", None))
        return "attribute", name, fields[1] if fields else ""
    if isinstance(owner, type) and issubclass(owner, int) and isinstance(value, owner):
        return "constant", name, owner.__name__
    return None


def walked_types():
    """(object name, type, kind) in table order."""
    found = [("sonabelle", host_type, "host")]
    for name in sorted(dir(module)):
        value = getattr(module, name)
        if isinstance(value, type) and not name.startswith("_") and value is not host_type:
            found.append((name, value, "class"))
    return found


def quoted(field):
    return '"%s"' % field.replace('"', '""') if ("," in field or '"' in field) else field


def row(fields):
    return ",".join(quoted(field) for field in fields)


def walk():
    remarks = read_remarks(remarks_text)
    rows, tree_lines, absent = [row(HEADER)], [], []

    def remark(key):
        if key not in remarks:
            absent.append(key)
            return ""
        return remarks[key]

    for object_name, walked, kind in walked_types():
        rows.append(row((object_name, kind, "", "", "", remark(object_name))))
        tree_lines.append("%s\t%s" % (object_name, kind))
        for name in sorted(walked.__dict__):
            if name.startswith("_"):
                continue
            described = describe_member(walked, name, walked.__dict__[name])
            if described is None:
                continue
            member_kind, member, result = described
            rows.append(row(("", member_kind, member, result, "", remark("%s.%s" % (object_name, name)))))
            tree_lines.append("\t%s\t%s\t%s" % (member, member_kind, result))
        rows.append(row(("",) * 6))
    return "".join(line + "\r\n" for line in rows), "\n".join(tree_lines) + "\n", absent


table, tree, missing = walk()
