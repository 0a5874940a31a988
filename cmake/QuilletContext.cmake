# Build variants of the application context.
#
#   quillet_add_context(<target> IDENTIFIER <id> REGIONS <id=url;id=url...> ENDPOINT <url>
#                       PUBKEY <base64> [UPDATE_CA <file>])
#
# UPDATE_CA, for test variants only: the certificate file of the loopback update server's CA,
# trusted by the updater in place of the system store.
# Creates the OBJECT library <target> that defines quillet::context::build_settings() for the
# given settings, and the capability texts of the variant from quillet_capability_sources() of the
# access-policy module (the first region's URL is the remote capability's URL).
# Link it into an executable together with quillet_context.
include_guard(GLOBAL)

# A C++ string literal holding `value`.
function(_quillet_cxx_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  string(REPLACE "?" "\\?" value "${value}")  # no trigraphs
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# Stops the configure step unless `url` is an absolute http or https URL with a host: a domain
# name or an IPv4 address, and an optional port. The first region's URL becomes the URL pattern of
# the hosted page's capability, so a URL without a scheme or host (whose pattern would match every
# origin) or with pattern characters in its host must never reach the build.
function(_quillet_check_region_url where url)
  set(form "a region URL is an absolute http:// or https:// URL with a host")
  string(REGEX REPLACE "/+$" "" trimmed "${url}")  # trailing "/" are dropped at run time
  if(NOT trimmed MATCHES "^([A-Za-z][A-Za-z0-9+.-]*):")
    message(FATAL_ERROR "${where}: `${url}` has no scheme; ${form}")
  endif()
  set(scheme "${CMAKE_MATCH_1}")
  if(NOT scheme MATCHES "^https?$")
    message(FATAL_ERROR "${where}: `${url}` has the scheme `${scheme}`; ${form} "
                        "(scheme in lower case)")
  endif()
  if(NOT trimmed MATCHES "^https?://([^/?#]+)")
    message(FATAL_ERROR "${where}: `${url}` has no host; ${form}")
  endif()
  set(authority "${CMAKE_MATCH_1}")
  if(authority MATCHES "^\\[")
    message(FATAL_ERROR "${where}: `${url}` has an IPv6 address as its host, which regions do "
                        "not support; use a host name that resolves to it")
  endif()
  if(authority MATCHES "@")
    message(FATAL_ERROR "${where}: `${url}` holds a user name or password; ${form}")
  endif()
  if(NOT authority MATCHES "^([A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)*\\.?)(:([0-9]+))?$")
    message(FATAL_ERROR "${where}: `${url}` has no valid host; ${form} (a host name of letters, "
                        "digits, \"-\", \"_\" and \".\", or an IPv4 address, then an "
                        "optional \":\" and port)")
  endif()
  if(NOT "${CMAKE_MATCH_4}" STREQUAL "" AND CMAKE_MATCH_4 GREATER 65535)
    message(FATAL_ERROR "${where}: `${url}` has the port ${CMAKE_MATCH_4}, above 65535")
  endif()
endfunction()

function(quillet_add_context target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "IDENTIFIER;ENDPOINT;PUBKEY;UPDATE_CA" "REGIONS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quillet_add_context(${target}): unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  foreach(key IDENTIFIER ENDPOINT PUBKEY REGIONS)
    if("${ARG_${key}}" STREQUAL "")
      message(FATAL_ERROR "quillet_add_context(${target}): ${key} is empty")
    endif()
  endforeach()

  # Region table: id=url entries in order; the id ends at the first "=". REGIONS may come as one
  # quoted "a=..;b=.." argument (whose ";" PARSE_ARGV keeps escaped) or as separate arguments.
  string(REPLACE "\\;" ";" regions "${ARG_REGIONS}")
  set(region_rows "")
  set(first_url "")
  foreach(entry IN LISTS regions)
    string(STRIP "${entry}" entry)
    if(entry STREQUAL "")
      continue()
    endif()
    string(FIND "${entry}" "=" eq)
    if(eq LESS 1)
      message(FATAL_ERROR "quillet_add_context(${target}): region entry `${entry}` is not id=url")
    endif()
    string(SUBSTRING "${entry}" 0 ${eq} region_id)
    math(EXPR url_start "${eq} + 1")
    string(SUBSTRING "${entry}" ${url_start} -1 region_url)
    string(STRIP "${region_id}" region_id)
    string(STRIP "${region_url}" region_url)
    if(region_url STREQUAL "")
      message(FATAL_ERROR "quillet_add_context(${target}): region `${region_id}` has no URL")
    endif()
    _quillet_check_region_url("quillet_add_context(${target}): region `${region_id}`"
                              "${region_url}")
    if(first_url STREQUAL "")
      set(first_url "${region_url}")
    endif()
    _quillet_cxx_literal(id_lit "${region_id}")
    _quillet_cxx_literal(url_lit "${region_url}")
    string(APPEND region_rows "    {${id_lit}, ${url_lit}},\n")
  endforeach()
  if(first_url STREQUAL "")
    message(FATAL_ERROR "quillet_add_context(${target}): REGIONS holds no region")
  endif()

  _quillet_cxx_literal(identifier_lit "${ARG_IDENTIFIER}")
  _quillet_cxx_literal(endpoint_lit "${ARG_ENDPOINT}")
  _quillet_cxx_literal(pubkey_lit "${ARG_PUBKEY}")
  _quillet_cxx_literal(trust_lit "${ARG_UPDATE_CA}")
  set(source "// Generated by quillet_add_context(${target}); build settings of this variant.
#include \"context/build_settings.h\"

namespace quillet::context {
namespace {

constexpr RegionSetting kRegions[] = {
${region_rows}};

constexpr BuildSettings kSettings{
    ${identifier_lit},
    kRegions,
    ${endpoint_lit},
    ${pubkey_lit},
    ${trust_lit},
};

}  // namespace

const BuildSettings& build_settings() { return kSettings; }

}  // namespace quillet::context
")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/quillet_context/${target}_build_settings.cpp")
  set(old "")
  if(EXISTS "${out}")
    file(READ "${out}" old)
  endif()
  if(NOT old STREQUAL source)
    file(WRITE "${out}" "${source}")
  endif()

  add_library(${target} OBJECT "${out}")
  target_link_libraries(${target} PUBLIC quillet_base)
  if(NOT COMMAND quillet_capability_sources)
    message(FATAL_ERROR "quillet_add_context(${target}): quillet_capability_sources() is not "
                        "defined (src/acl/capability_sources.cmake must be included first)")
  endif()
  quillet_capability_sources(capability_sources REMOTE_URL "${first_url}")
  target_sources(${target} PRIVATE ${capability_sources})
endfunction()
