#!/usr/bin/python3
"""Generates the social network's API classes for the JSON API client.

Input: the API description (ApiClient/VexoApi/api.json): the object classes
with their properties, the query parameters with their types and the
methods with their result classes. Output, into --out:

  KTLVexoiObjects.h          every object class, declarations only
  KTLVexoiObjects<N>.cpp     their class rows, factories and accessors
  KTLVexoiClassTable.h/.cpp  the row types and the one builder of classes
  KTLQueryVexoi.h / .cpp     the query class: its row and constructors
  KTLQueryVexoi<N>.cpp       its parameter accessors

The description has over a thousand classes, so the header holds no function
bodies (each inline body would be compiled by every unit that includes it)
and a class is described by constant rows that one builder turns into its
KTLClass, instead of code per property. The .cpp files are cut by an
estimate of their compile cost, not by class count: most classes are empty
and a few hold nearly all properties. --list-outputs prints the file names
for a given description and --unit-budget without writing anything, so the
build can name them at configure time.

Run by the build (ApiClient/CMakeLists.txt); the output is never edited.
"""
import argparse
import json
import os
import sys

CPP_KEYWORDS = {
    "alignas", "alignof", "and", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char",
    "class", "compl", "concept", "const", "consteval", "constexpr", "continue", "decltype", "default", "delete",
    "do", "double", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto",
    "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "nullptr", "operator", "or",
    "private", "protected", "public", "register", "requires", "return", "short", "signed", "sizeof", "static",
    "struct", "switch", "template", "this", "throw", "true", "try", "typedef", "typeid", "typename", "union",
    "unsigned", "using", "virtual", "void", "volatile", "while", "xor",
}
# Members of the base classes that a property must not hide.
OBJECT_MEMBERS = {
    "JSON", "JSONDictionary", "setJSON", "surrogates", "setSurrogates", "copy", "description", "hash", "isEqual",
    "object", "objectWithJSON", "staticClass", "objectClass", "userData", "setUserData", "items", "JSONString",
}
QUERY_MEMBERS = {
    "JSON", "setJSON", "methodName", "bodyObject", "setBodyObject", "requestID", "setRequestID", "uploadParameters",
    "setUploadParameters", "urlQueryParameters", "setUrlQueryParameters", "additionalHTTPHeaders",
    "setAdditionalHTTPHeaders", "expectedObjectClass", "setExpectedObjectClass", "shouldSkipAuthorization",
    "setShouldSkipAuthorization", "completionBlock", "setCompletionBlock", "copy", "description", "staticClass",
    "objectClass", "surrogates",
}


def fail(message):
    sys.stderr.write("generate_api.py: %s\n" % message)
    sys.exit(1)


def setter(name):
    return "set" + name[0].upper() + name[1:]


def element_class_expr(prefix, element):
    if element == "string":
        return "&KTLClass::stringClass()"
    if element == "number":
        return "&KTLClass::numberClass()"
    return "&%s%s::staticClass()" % (prefix, element)


def object_accessor_types(prefix, prop):
    t = prop["type"]
    if t == "string":
        return "std::optional<std::string>", "String", "stringProperty(d)", "setStringProperty(d, v)"
    if t == "number":
        return "std::optional<KTLNumber>", "Number", "numberProperty(d)", "setNumberProperty(d, v)"
    if t == "object":
        cls = prefix + prop["class"]
        return ("std::shared_ptr<%s>" % cls, "Object", "objectProperty<%s>(d)" % cls,
                "setPropertyValue(d, v ? KTLValue(std::static_pointer_cast<KTLObject>(v)) : KTLValue())")
    if t == "array":
        e = prop["element"]
        if e == "string":
            return ("std::optional<std::vector<std::string>>", "Array", "stringArrayProperty(d)",
                    "setStringArrayProperty(d, v)")
        if e == "number":
            return ("std::optional<std::vector<KTLNumber>>", "Array", "numberArrayProperty(d)",
                    "setNumberArrayProperty(d, v)")
        cls = prefix + e
        return ("std::optional<std::vector<std::shared_ptr<%s>>>" % cls, "Array",
                "objectArrayProperty<%s>(d)" % cls, "setObjectArrayProperty<%s>(d, v)" % cls)
    if t == "bool":
        return "bool", "Bool", "boolProperty(d)", "setPropertyValue(d, KTLValue(v))"
    if t == "int32":
        return "int32_t", "Int32", "int32Property(d)", "setPropertyValue(d, KTLValue(static_cast<long long>(v)))"
    if t == "int64":
        return "int64_t", "Int64", "int64Property(d)", "setPropertyValue(d, KTLValue(static_cast<long long>(v)))"
    if t == "uint64":
        return ("uint64_t", "UInt64", "uint64Property(d)",
                "setPropertyValue(d, KTLValue(static_cast<unsigned long long>(v)))")
    if t == "double":
        return "double", "Double", "doubleProperty(d)", "setPropertyValue(d, KTLValue(v))"
    if t == "any":
        return "KTLValue", "Any", "getPropertyValue(d)", "setPropertyValue(d, v)"
    fail("unknown type %r of %s" % (t, prop["name"]))


def check_name(name, reserved, owner):
    if name in CPP_KEYWORDS or name in reserved or setter(name) in reserved:
        fail("property %s of %s clashes with a C++ or base-class name; rename it in api.json" % (name, owner))


# Compile-cost estimate of what a .cpp file holds, in tenths of a megabyte of
# a sanitizer build's peak memory above the headers' own (about 200 MB),
# measured with /usr/bin/time -v: an empty class (its row, factory and
# vtable) about 1.6 MB, an object property (two accessors with their
# templates) 1.4 MB, a query parameter (two accessors) 1 MB.
COST_CLASS = 16
COST_OBJECT_PROPERTY = 14
COST_QUERY_PARAMETER = 10
# About 300 MB above the headers: a unit stays near 500 MB and 20 s.
DEFAULT_UNIT_BUDGET = 3000

HEADER_NOTE = "// Generated by tools/ktl-api-gen/generate_api.py from ApiClient/VexoApi/api.json. Do not edit."


def c_string(s):
    return '"%s"' % s.replace("\\", "\\\\").replace('"', '\\"')


def property_rows(prefix, props):
    rows = []
    for p in props:
        _, kind, _, _ = object_accessor_types(prefix, p)
        if p["type"] == "object":
            rows.append("{%s, KTLPropertyKind::Object, &%s%s::staticClass}" % (c_string(p["name"]), prefix, p["class"]))
        else:
            rows.append("{%s, KTLPropertyKind::%s, nullptr}" % (c_string(p["name"]), kind))
    return rows


def element_class_fn(prefix, element):
    if element == "string":
        return "&KTLClass::stringClass"
    if element == "number":
        return "&KTLClass::numberClass"
    return "&%s%s::staticClass" % (prefix, element)


def class_row(prefix, tag, cls_name, superclass, role, factory, props, key_map, array_map):
    """Constant rows of one class and the body of its staticClass()."""
    tables = []
    fields = []
    prop_rows = property_rows(prefix, props)
    for kind, rows in (("Property", prop_rows),
                       ("Key", ["{%s, %s}" % (c_string(k), c_string(v)) for k, v in sorted(key_map.items())]),
                       ("Element", ["{%s, %s}" % (c_string(k), element_class_fn(prefix, v))
                                    for k, v in sorted(array_map.items())])):
        if rows:
            array = "k%s%s" % (tag, {"Property": "Properties", "Key": "Keys", "Element": "Elements"}[kind])
            tables.append("constexpr KTLVexoi%sRow %s[] = {" % (kind, array))
            tables.extend("    %s," % r for r in rows)
            tables.append("};")
            fields.append("%s, %d" % (array, len(rows)))
        else:
            fields.append("nullptr, 0")
    body = ["  static constexpr KTLVexoiClassRow row{%s, &%s::staticClass, KTLClass::Role::%s, %s," % (
                c_string(cls_name), superclass, role, "&KTLVexoiFactory<%s>" % cls_name if factory else "nullptr"),
            "                                      %s};" % ", ".join(fields),
            "  static const KTLClass& cls = KTLVexoiMakeClass(row);",
            "  return cls;"]
    return tables, body


def accessor_bodies(prefix, cls_name, props):
    out = []
    for p in props:
        ctype, _, get_expr, set_expr = object_accessor_types(prefix, p)
        n = p["name"]
        out.append("%s %s::%s() const {" % (ctype, cls_name, n))
        out.append('  static const KTLPropertyDispatch* const d = resolveInstanceMethod_onClass("%s", staticClass());' % n)
        out.append("  return %s;" % get_expr)
        out.append("}")
        arg = "const %s& v" % ctype if ctype not in ("bool", "int32_t", "int64_t", "uint64_t", "double") else "%s v" % ctype
        out.append("void %s::%s(%s) {" % (cls_name, setter(n), arg))
        out.append('  static const KTLPropertyDispatch* const d = resolveInstanceMethod_onClass("%s:", staticClass());'
                   % setter(n))
        out.append("  %s;" % set_expr)
        out.append("}")
    return out


def accessor_declarations(prefix, props):
    out = []
    for p in props:
        ctype, _, _, _ = object_accessor_types(prefix, p)
        arg = "const %s& v" % ctype if ctype not in ("bool", "int32_t", "int64_t", "uint64_t", "double") else "%s v" % ctype
        out.append("  %s %s() const;" % (ctype, p["name"]))
        out.append("  void %s(%s);" % (setter(p["name"]), arg))
    return out


def cut_by_cost(items, cost, budget):
    """Splits items, in order, into runs whose summed cost stays within budget
    (an item dearer than the budget gets a run of its own)."""
    runs, run, total = [], [], 0
    for item in items:
        c = cost(item)
        if run and total + c > budget:
            runs.append(run)
            run, total = [], 0
        run.append(item)
        total += c
    if run:
        runs.append(run)
    return runs


def class_cost(c):
    return COST_CLASS + COST_OBJECT_PROPERTY * len(c["properties"])


def plan(api, budget):
    """(object class runs, query parameter runs) for a unit budget."""
    object_runs = cut_by_cost(api["classes"], class_cost, budget)
    query_runs = cut_by_cost(api["parameters"], lambda p: COST_QUERY_PARAMETER, budget)
    return object_runs, query_runs


def output_names(api, budget):
    object_runs, query_runs = plan(api, budget)
    qname = api["queryClass"]
    names = ["KTLVexoiObjects.h", "KTLVexoiClassTable.h", "KTLVexoiClassTable.cpp", qname + ".h", qname + ".cpp"]
    names += ["KTLVexoiObjects%d.cpp" % i for i in range(len(object_runs))]
    names += ["%s%d.cpp" % (qname, i) for i in range(len(query_runs))]
    return names


def generate_class_table(api, out_dir):
    prefix = api["classPrefix"]
    h = [HEADER_NOTE,
         "// The constant rows a generated class is described by, and the one builder",
         "// that makes its KTLClass from them. Included by the generated .cpp files",
         "// only; callers use KTLVexoiObjects.h.",
         "#pragma once", "",
         "#include <cstddef>", "#include <memory>", "",
         '#include "ApiClient/KTLClass.h"', "",
         "struct KTLVexoiPropertyRow {",
         "  const char* name;",
         "  KTLPropertyKind kind;",
         "  const KTLClass& (*objectClass)();",
         "};", "",
         "struct KTLVexoiKeyRow {",
         "  const char* property;",
         "  const char* key;",
         "};", "",
         "struct KTLVexoiElementRow {",
         "  const char* property;",
         "  const KTLClass& (*elementClass)();",
         "};", "",
         "struct KTLVexoiClassRow {",
         "  const char* name;",
         "  const KTLClass& (*superclass)();",
         "  KTLClass::Role role;",
         "  std::shared_ptr<KTLObject> (*factory)();",
         "  const KTLVexoiPropertyRow* properties;",
         "  std::size_t propertyCount;",
         "  const KTLVexoiKeyRow* keys;",
         "  std::size_t keyCount;",
         "  const KTLVexoiElementRow* elements;",
         "  std::size_t elementCount;",
         "};", "",
         "// The class a row describes, made once and never destroyed. The row must",
         "// outlive it (generated rows are constants); element classes are looked",
         "// up only when the map is asked for, as they may not be made yet.",
         "const KTLClass& KTLVexoiMakeClass(const KTLVexoiClassRow& row);", "",
         "// Takes ownership of a new object. One non-template owner for all classes:",
         "// make_shared<T> would put a control block type per class into every unit.",
         "std::shared_ptr<KTLObject> KTLVexoiAdopt(KTLObject* object);", "",
         "template <class T>",
         "std::shared_ptr<KTLObject> KTLVexoiFactory() {",
         "  return KTLVexoiAdopt(new T());",
         "}"]
    write(os.path.join(out_dir, "KTLVexoiClassTable.h"), h)

    cpp = [HEADER_NOTE,
           '#include "ApiClient/VexoApi/KTLVexoiClassTable.h"', "",
           '#include "ApiClient/VexoApi/KTLVexoiObjects.h"', "",
           "std::shared_ptr<KTLObject> KTLVexoiAdopt(KTLObject* object) {",
           "  return std::shared_ptr<KTLObject>(object);",
           "}", "",
           "const KTLClass& KTLVexoiMakeClass(const KTLVexoiClassRow& row) {",
           "  KTLClass::Definition def;",
           "  def.name = row.name;",
           "  def.superclass = row.superclass;",
           "  def.role = row.role;",
           "  if (row.factory) def.factory = row.factory;",
           "  def.properties.reserve(row.propertyCount);",
           "  for (std::size_t i = 0; i < row.propertyCount; ++i) {",
           "    const KTLVexoiPropertyRow& p = row.properties[i];",
           "    def.properties.push_back(KTLPropertyDeclaration{p.name, p.kind, p.objectClass});",
           "  }",
           "  const KTLVexoiClassRow* r = &row;",
           "  if (row.keyCount) {",
           "    def.keyMap = [r] {",
           "      KTLKeyMap map;",
           "      for (std::size_t i = 0; i < r->keyCount; ++i) map.emplace(r->keys[i].property, r->keys[i].key);",
           "      return map;",
           "    };",
           "  }",
           "  if (row.elementCount) {",
           "    def.arrayPropertyToClassMap = [r] {",
           "      KTLClassMap map;",
           "      for (std::size_t i = 0; i < r->elementCount; ++i) {",
           "        map.emplace(r->elements[i].property, &r->elements[i].elementClass());",
           "      }",
           "      return map;",
           "    };",
           "  }",
           "  return *new KTLClass(std::move(def));",
           "}", "",
           "namespace {",
           "constexpr const KTLClass& (*kObjectClasses[])() = {"]
    cpp += ["    &%s%s::staticClass," % (prefix, c["name"]) for c in api["classes"]]
    cpp += ["};",
            "}  // namespace", "",
            "const std::vector<const KTLClass*>& KTLVexoiObjectClasses() {",
            "  static const auto* classes = [] {",
            "    auto* list = new std::vector<const KTLClass*>();",
            "    list->reserve(std::size(kObjectClasses));",
            "    for (auto cls : kObjectClasses) list->push_back(&cls());",
            "    return list;",
            "  }();",
            "  return *classes;",
            "}"]
    write(os.path.join(out_dir, "KTLVexoiClassTable.cpp"), cpp)


def generate_objects(api, out_dir, object_runs):
    prefix = api["classPrefix"]
    classes = api["classes"]
    h = []
    h.append(HEADER_NOTE)
    h.append("// The object classes of the social network's internal API: typed views of")
    h.append("// the JSON objects the API exchanges (KTLObject). One thread at a time.")
    h.append("// Declarations only: there are over a thousand of them.")
    h.append("#pragma once")
    h.append("")
    h.append("#include <memory>")
    h.append("#include <optional>")
    h.append("#include <string>")
    h.append("#include <vector>")
    h.append("")
    h.append('#include "ApiClient/KTLObject.h"')
    h.append("")
    for c in classes:
        h.append("class %s%s;" % (prefix, c["name"]))
    h.append("")
    h.append("// Every object class of the API, in the order of the description.")
    h.append("const std::vector<const KTLClass*>& KTLVexoiObjectClasses();")
    h.append("")
    for c in classes:
        name = prefix + c["name"]
        for p in c["properties"]:
            check_name(p["name"], OBJECT_MEMBERS, name)
        h.append("class %s : public KTLObject {" % name)
        h.append(" public:")
        h.append("  static const KTLClass& staticClass();")
        h.append("  const KTLClass& objectClass() const override;")
        h.append("  static std::shared_ptr<%s> object();" % name)
        h.append("  static std::shared_ptr<%s> objectWithJSON(KTLDictionaryRef json);" % name)
        h.extend(accessor_declarations(prefix, c["properties"]))
        h.append("};")
        h.append("")
    write(os.path.join(out_dir, "KTLVexoiObjects.h"), h)

    for i, part in enumerate(object_runs):
        cpp = [HEADER_NOTE,
               '#include "ApiClient/VexoApi/KTLVexoiObjects.h"', "",
               '#include "ApiClient/VexoApi/KTLVexoiClassTable.h"', ""]
        for c in part:
            name = prefix + c["name"]
            props = c["properties"]
            key_map = {p["name"]: p["key"] for p in props if "key" in p}
            array_map = {p["name"]: p["element"] for p in props if p["type"] == "array"}
            tables, body = class_row(prefix, c["name"], name, "KTLObject", "Object", True, props, key_map, array_map)
            if tables:
                cpp.append("namespace {")
                cpp.extend(tables)
                cpp.append("}  // namespace")
                cpp.append("")
            cpp.append("const KTLClass& %s::staticClass() {" % name)
            cpp.extend(body)
            cpp.append("}")
            cpp.append("const KTLClass& %s::objectClass() const { return staticClass(); }" % name)
            cpp.append("std::shared_ptr<%s> %s::object() {" % (name, name))
            cpp.append("  return std::static_pointer_cast<%s>(KTLVexoiAdopt(new %s()));" % (name, name))
            cpp.append("}")
            cpp.append("std::shared_ptr<%s> %s::objectWithJSON(KTLDictionaryRef json) {" % (name, name))
            cpp.append("  auto o = object();")
            cpp.append("  o->setJSON(KTLValue(std::move(json)));")
            cpp.append("  return o;")
            cpp.append("}")
            cpp.extend(accessor_bodies(prefix, name, props))
            cpp.append("")
        write(os.path.join(out_dir, "KTLVexoiObjects%d.cpp" % i), cpp)


def constructor_name(method):
    return "queryForNiminternal" + method[0].upper() + method[1:]


def generate_query(api, out_dir, query_runs):
    prefix = api["classPrefix"]
    qname = api["queryClass"]
    params = api["parameters"]
    for p in params:
        check_name(p["name"], QUERY_MEMBERS, qname)
    h = [HEADER_NOTE,
         "// The query class of the social network's internal API: every parameter any",
         "// method takes, and one constructor per method (the method name and the",
         "// expected result class set, nothing else). Built on the caller's thread.",
         "#pragma once", "", "#include <memory>", "#include <optional>", "#include <string>", "#include <vector>", "",
         '#include "ApiClient/KTLQuery.h"', '#include "ApiClient/VexoApi/KTLVexoiObjects.h"', "",
         "class %s : public KTLQuery {" % qname, " public:",
         "  explicit %s(std::string methodName) : KTLQuery(std::move(methodName)) {}" % qname,
         "  static const KTLClass& staticClass();",
         "  const KTLClass& objectClass() const override { return staticClass(); }",
         "  std::shared_ptr<%s> copy() const { return std::static_pointer_cast<%s>(KTLQuery::copy()); }" % (qname, qname),
         ""]
    for m in api["methods"]:
        if m["upload"]:
            h.append("  static std::shared_ptr<%s> %sWithUploadParameters(std::shared_ptr<KTLUploadParameters> uploadParameters);"
                     % (qname, constructor_name(m["name"])))
        else:
            h.append("  static std::shared_ptr<%s> %s();" % (qname, constructor_name(m["name"])))
    h.append("")
    h.extend(accessor_declarations(prefix, params))
    h.append("")
    h.append(" protected:")
    h.append("  std::shared_ptr<KTLQuery> newInstanceWithMethodName(const std::string& methodName) const override {")
    h.append("    return std::make_shared<%s>(methodName);" % qname)
    h.append("  }")
    h.append("};")
    write(os.path.join(out_dir, qname + ".h"), h)

    cpp = [HEADER_NOTE,
           '#include "ApiClient/VexoApi/%s.h"' % qname, "",
           '#include "ApiClient/VexoApi/KTLVexoiClassTable.h"', ""]
    array_map = {p["name"]: p["element"] for p in params if p["type"] in ("array", "any") and "element" in p}
    tables, body = class_row(prefix, "Query", qname, "KTLQuery", "Query", False, params, api["parameterNameMap"],
                             array_map)
    cpp.append("namespace {")
    cpp.extend(tables)
    cpp.append("}  // namespace")
    cpp.append("")
    cpp.append("const KTLClass& %s::staticClass() {" % qname)
    cpp.extend(body)
    cpp.append("}")
    cpp.append("")
    mp = api["methodPrefix"]
    for m in api["methods"]:
        result = prefix + m["result"]
        if m["upload"]:
            cpp.append("std::shared_ptr<%s> %s::%sWithUploadParameters(std::shared_ptr<KTLUploadParameters> uploadParameters) {"
                       % (qname, qname, constructor_name(m["name"])))
        else:
            cpp.append("std::shared_ptr<%s> %s::%s() {" % (qname, qname, constructor_name(m["name"])))
        cpp.append('  auto query = std::make_shared<%s>("%s%s");' % (qname, mp, m["name"]))
        if m["upload"]:
            cpp.append("  query->setUploadParameters(std::move(uploadParameters));")
        cpp.append("  query->setExpectedObjectClass(&%s::staticClass());" % result)
        cpp.append("  return query;")
        cpp.append("}")
    write(os.path.join(out_dir, qname + ".cpp"), cpp)

    for i, part in enumerate(query_runs):
        cpp = [HEADER_NOTE, '#include "ApiClient/VexoApi/%s.h"' % qname, ""]
        cpp.extend(accessor_bodies(prefix, qname, part))
        write(os.path.join(out_dir, "%s%d.cpp" % (qname, i)), cpp)


def write(path, lines):
    text = "\n".join(lines) + "\n"
    try:
        with open(path) as f:
            if f.read() == text:
                return  # unchanged: keep the time stamp, spare the rebuild
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--api", required=True)
    parser.add_argument("--out", help="the folder to write into")
    parser.add_argument("--unit-budget", type=int, default=DEFAULT_UNIT_BUDGET,
                        help="the estimated cost one generated .cpp file may reach")
    parser.add_argument("--list-outputs", action="store_true",
                        help="print the names of the files it would write, one a line, and write nothing")
    args = parser.parse_args()
    with open(args.api) as f:
        api = json.load(f)
    if args.list_outputs:
        print("\n".join(output_names(api, args.unit_budget)))
        return
    if not args.out:
        fail("--out is needed unless --list-outputs is given")
    names = {c["name"] for c in api["classes"]}
    for c in api["classes"]:
        for p in c["properties"]:
            for k in ("class", "element"):
                if k in p and p[k] not in ("string", "number") and p[k] not in names:
                    fail("%s.%s names the unknown class %s" % (c["name"], p["name"], p[k]))
    for m in api["methods"]:
        if m.get("result") not in names:
            fail("method %s expects the unknown class %s" % (m["name"], m.get("result")))
    os.makedirs(args.out, exist_ok=True)
    object_runs, query_runs = plan(api, args.unit_budget)
    generate_class_table(api, args.out)
    generate_objects(api, args.out, object_runs)
    generate_query(api, args.out, query_runs)


if __name__ == "__main__":
    main()
