# Message classes from .proto files, generated at build time by our protoc
# plugin (tools/protoc-gen-rellix) against Debian's protoc.
#
#   rellix_generate_messages(<target>
#       PROTOS <file.proto> ...            # paths relative to PROTO_ROOT (or absolute)
#       [PROTO_ROOT <dir>]                 # import root; default: the calling folder
#       [IMPORT_DIRS <dir> ...]            # further -I roots
#       [LIBS <target> ...]                # further libraries, e.g. another generated target
#       [PLUGIN_OPTIONS <option> ...])     # passed to the plugin, e.g.
#           "additions=CPBClientInviteeId:isEqual:hash": the class declares these
#           members (isEqual, hash, description) and the target's own sources
#           define them
#
# builds the static library <target> from the generated classes, linked
# PUBLIC to the runtime ProtocolBuffers. For a proto "<root>/a/b.proto" the
# generated files are ${CMAKE_BINARY_DIR}/generated/<root relative to the
# source tree>/a/b.rpb.{h,cpp,wire.cpp}; include them as "<root rel>/a/b.rpb.h", e.g.
# "ProtocolBuffers/Schema/client.rpb.h" for ProtocolBuffers/Schema/client.proto.
# Imports inside .proto files are written relative to PROTO_ROOT.
#
# The .proto files stay plain proto2, readable by libprotobuf and
# python3-protobuf too. What the generator takes from them:
#   option objc_class_prefix = "CPBClient";   class prefix of the file's messages and enums
#   option java_outer_classname = "CPBClientRoot";   the file's root class (default:
#       prefix + CamelCase(file name) + "Root", e.g. types.proto -> "TypesRoot")
#   message ClientVersion { enum ClientId {...} }  -> CPBClientClientVersion, CPBClientClientVersion_ClientId
#       (nested names are flattened with "_")
#   enum values: UPPER_SNAKE becomes CamelCase after the enum's name
#       (ResponseStatus.OK -> CPBClientResponseStatusOk, record name "Ok"); a value
#       name that already has lower-case letters is kept as written
#   field names written as the accessors use them are kept exactly: camelCase
#       names, repeated fields ending in "Array", names ending in "_p"
#       (conversationId, eventArray, id_p). A snake_case name is converted:
#       lowerCamelCase (conversation_id -> conversationId), "Array" for repeated
#       fields (event -> eventArray), "_p" for reserved words (id -> id_p; also
#       description, public, release, delete, C++ keywords and the message base's
#       own member names). A group field takes its type's name with a lower-case
#       first letter (repeated group DataPoint = 5 -> dataPointArray).
#   enum values may carry their enum's name as a prefix for proto's scoping:
#       CPBClientEntityProperties_ProfileType_VexoUser has the record name
#       "VexoUser" and the constant CPBClientEntityProperties_ProfileTypeVexoUser.
#   extensions: static function named after the extension on the class of the
#       scope it is declared in (message or root), singleton name "<Scope>_<name>":
#       message VexoPhoto { extend EmbedClientItem { optional VexoPhoto vexo_photo = 27639957; } }
#       -> EMVexoPhoto::vexoPhoto(), registered as "EMVexoPhoto_vexoPhoto".
#   A root with extensions or imports gets extensionRegistry() and load() (run at
#   program load; adds the imports' registries in import order).
#
# Accessors of a message (C++ names of the runtime's N / setN / hasN / setHasN):
#   scalars:  int32_t count() const; void setCount(int32_t); bool hasCount() const; void setHasCount(false)
#   enums:    CPBClientResponseStatus status() const; void setStatus(CPBClientResponseStatus)
#   strings:  const std::string& name() const; void setName(std::string)
#   bytes:    const std::vector<uint8_t>& blob() const; void setBlob(std::vector<uint8_t>)
#   messages: std::shared_ptr<Sub> child();  (creates and sets when absent)  void setChild(std::shared_ptr<Sub>)
#   repeated: std::shared_ptr<PBMutableArray> eventArray(); void setEventArray(std::shared_ptr<PBArray>)
#   class:    Foo::message() (also Foo::builder(); a message is its own builder, so "build"
#             is the pointer already held), Foo::parseFromData(bytes),
#             Foo::parseFromData_extensionRegistry(bytes, registry),
#             msg->data(), msg->serializedSize(), msg->mutableCopy(), msg->description()
# Parse failures throw PBException (name() / reason()).

include_guard(GLOBAL)

find_package(Protobuf REQUIRED)

# rellix_protoc_generate(<sources-var> <headers-var> PROTOS ... [PROTO_ROOT dir] [IMPORT_DIRS ...])
# Only runs the generator; for the runtime's own descriptor schema.
function(rellix_protoc_generate sources_var headers_var)
  cmake_parse_arguments(ARG "" "PROTO_ROOT" "PROTOS;IMPORT_DIRS;PLUGIN_OPTIONS" ${ARGN})
  if(NOT ARG_PROTO_ROOT)
    set(ARG_PROTO_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  get_filename_component(root ${ARG_PROTO_ROOT} ABSOLUTE)
  file(RELATIVE_PATH root_rel ${CMAKE_SOURCE_DIR} ${root})
  set(out_dir ${CMAKE_BINARY_DIR}/generated/${root_rel})
  set(import_flags -I ${root})
  foreach(dir IN LISTS ARG_IMPORT_DIRS)
    get_filename_component(dir_abs ${dir} ABSOLUTE)
    list(APPEND import_flags -I ${dir_abs})
  endforeach()
  set(all_protos)
  foreach(proto IN LISTS ARG_PROTOS)
    get_filename_component(abs ${proto} ABSOLUTE BASE_DIR ${root})
    list(APPEND all_protos ${abs})
  endforeach()
  set(plugin_options include_prefix=${root_rel}/ ${ARG_PLUGIN_OPTIONS})
  list(JOIN plugin_options "," plugin_options)
  set(sources)
  set(headers)
  foreach(abs IN LISTS all_protos)
    file(RELATIVE_PATH proto_rel ${root} ${abs})
    string(REGEX REPLACE "\\.proto$" "" base ${proto_rel})
    set(h ${out_dir}/${base}.rpb.h)
    set(c ${out_dir}/${base}.rpb.cpp)
    set(wire ${out_dir}/${base}.rpb.wire.cpp)
    add_custom_command(
      OUTPUT ${h} ${c} ${wire}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${Protobuf_PROTOC_EXECUTABLE}
              --plugin=protoc-gen-rellix=$<TARGET_FILE:protoc-gen-rellix>
              --rellix_out=${out_dir} --rellix_opt=${plugin_options}
              ${import_flags} ${abs}
      DEPENDS ${all_protos} protoc-gen-rellix
      COMMENT "protoc-gen-rellix ${root_rel}/${proto_rel}"
      VERBATIM)
    list(APPEND sources ${c} ${wire})
    list(APPEND headers ${h})
  endforeach()
  set(${sources_var} ${sources} PARENT_SCOPE)
  set(${headers_var} ${headers} PARENT_SCOPE)
endfunction()

function(rellix_generate_messages target)
  cmake_parse_arguments(ARG "" "PROTO_ROOT" "PROTOS;IMPORT_DIRS;LIBS;PLUGIN_OPTIONS" ${ARGN})
  if(NOT ARG_PROTO_ROOT)
    set(ARG_PROTO_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  rellix_protoc_generate(sources headers PROTOS ${ARG_PROTOS} PROTO_ROOT ${ARG_PROTO_ROOT}
                         IMPORT_DIRS ${ARG_IMPORT_DIRS} PLUGIN_OPTIONS ${ARG_PLUGIN_OPTIONS})
  add_library(${target} STATIC ${sources} ${headers})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE ${RELLIX_WARNINGS})
  target_link_libraries(${target} PUBLIC ProtocolBuffers ${ARG_LIBS})
endfunction()
