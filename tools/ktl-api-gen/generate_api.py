#!/usr/bin/python3
"""Generates the social network's API classes for the JSON API client.

Input: the API description (ApiClient/VexoApi/api.json): the object classes
with their properties, the query parameters with their types and the
methods with their result classes. Output, into --out:

  KTLVexoiObjects.h          every object class, with typed accessors
  KTLVexoiObjects<N>.cpp     their class tables and accessors, in chunks
  KTLQueryVexoi.h / .cpp     the query class: parameters and constructors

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


def property_table(prefix, props):
    rows = []
    for p in props:
        _, kind, _, _ = object_accessor_types(prefix, p)
        if p["type"] == "object":
            rows.append('{"%s", KTLPropertyKind::Object, &%s%s::staticClass}' % (p["name"], prefix, p["class"]))
        else:
            rows.append('{"%s", KTLPropertyKind::%s}' % (p["name"], kind))
    return rows


def class_definition(prefix, cls_name, superclass, role, factory, props, key_map, array_map):
    out = []
    out.append("  static const KTLClass& cls = *new KTLClass([] {")
    out.append("    KTLClass::Definition def;")
    out.append('    def.name = "%s";' % cls_name)
    out.append("    def.superclass = &%s::staticClass;" % superclass)
    out.append("    def.role = KTLClass::Role::%s;" % role)
    if factory:
        out.append("    def.factory = [] { return std::shared_ptr<KTLObject>(std::make_shared<%s>()); };" % cls_name)
    rows = property_table(prefix, props)
    if rows:
        out.append("    def.properties = {")
        for r in rows:
            out.append("        %s," % r)
        out.append("    };")
    if key_map:
        entries = ", ".join('{"%s", "%s"}' % kv for kv in sorted(key_map.items()))
        out.append("    def.keyMap = [] { return KTLKeyMap{%s}; };" % entries)
    if array_map:
        entries = ", ".join('{"%s", %s}' % (k, element_class_expr(prefix, v)) for k, v in sorted(array_map.items()))
        out.append("    def.arrayPropertyToClassMap = [] { return KTLClassMap{%s}; };" % entries)
    out.append("    return def;")
    out.append("  }());")
    out.append("  return cls;")
    return out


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


def generate_objects(api, out_dir, chunks):
    prefix = api["classPrefix"]
    classes = api["classes"]
    h = []
    h.append("// Generated by tools/ktl-api-gen/generate_api.py from ApiClient/VexoApi/api.json. Do not edit.")
    h.append("// The object classes of the social network's internal API: typed views of")
    h.append("// the JSON objects the API exchanges (KTLObject). One thread at a time.")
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
        h.append("  const KTLClass& objectClass() const override { return staticClass(); }")
        h.append("  static std::shared_ptr<%s> object() { return std::make_shared<%s>(); }" % (name, name))
        h.append("  static std::shared_ptr<%s> objectWithJSON(KTLDictionaryRef json) {" % name)
        h.append("    auto o = object();")
        h.append("    o->setJSON(KTLValue(std::move(json)));")
        h.append("    return o;")
        h.append("  }")
        h.extend(accessor_declarations(prefix, c["properties"]))
        h.append("};")
        h.append("")
    write(os.path.join(out_dir, "KTLVexoiObjects.h"), h)

    per_chunk = (len(classes) + chunks - 1) // chunks
    for i in range(chunks):
        part = classes[i * per_chunk:(i + 1) * per_chunk]
        cpp = ["// Generated by tools/ktl-api-gen/generate_api.py from ApiClient/VexoApi/api.json. Do not edit.",
               '#include "ApiClient/VexoApi/KTLVexoiObjects.h"', ""]
        if i == 0:
            cpp.append("const std::vector<const KTLClass*>& KTLVexoiObjectClasses() {")
            cpp.append("  static const auto* classes = new std::vector<const KTLClass*>{")
            for c in classes:
                cpp.append("      &%s%s::staticClass()," % (prefix, c["name"]))
            cpp.append("  };")
            cpp.append("  return *classes;")
            cpp.append("}")
            cpp.append("")
        for c in part:
            name = prefix + c["name"]
            props = c["properties"]
            key_map = {p["name"]: p["key"] for p in props if "key" in p}
            array_map = {p["name"]: p["element"] for p in props if p["type"] == "array"}
            cpp.append("const KTLClass& %s::staticClass() {" % name)
            cpp.extend(class_definition(prefix, name, "KTLObject", "Object", True, props, key_map, array_map))
            cpp.append("}")
            cpp.extend(accessor_bodies(prefix, name, props))
            cpp.append("")
        write(os.path.join(out_dir, "KTLVexoiObjects%d.cpp" % i), cpp)


def constructor_name(method):
    return "queryForNiminternal" + method[0].upper() + method[1:]


def generate_query(api, out_dir):
    prefix = api["classPrefix"]
    qname = api["queryClass"]
    params = api["parameters"]
    for p in params:
        check_name(p["name"], QUERY_MEMBERS, qname)
    h = ["// Generated by tools/ktl-api-gen/generate_api.py from ApiClient/VexoApi/api.json. Do not edit.",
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

    cpp = ["// Generated by tools/ktl-api-gen/generate_api.py from ApiClient/VexoApi/api.json. Do not edit.",
           '#include "ApiClient/VexoApi/%s.h"' % qname, ""]
    array_map = {p["name"]: p["element"] for p in params if p["type"] in ("array", "any") and "element" in p}
    cpp.append("const KTLClass& %s::staticClass() {" % qname)
    cpp.extend(class_definition(prefix, qname, "KTLQuery", "Query", False, params, api["parameterNameMap"], array_map))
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
    cpp.append("")
    cpp.extend(accessor_bodies(prefix, qname, params))
    write(os.path.join(out_dir, qname + ".cpp"), cpp)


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
    parser.add_argument("--out", required=True)
    parser.add_argument("--chunks", type=int, default=8)
    args = parser.parse_args()
    with open(args.api) as f:
        api = json.load(f)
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
    generate_objects(api, args.out, args.chunks)
    generate_query(api, args.out)


if __name__ == "__main__":
    main()
