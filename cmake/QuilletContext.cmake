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

# The IPv4 address that the URL Standard reads in `host` (a host that ends in a number), in the
# form it serialises (four decimal numbers); "" when the Standard refuses the host.
function(_quillet_ipv4_serialised out host)
  set(${out} "" PARENT_SCOPE)
  string(REGEX REPLACE "\\.$" "" body "${host}")
  string(REPLACE "." ";" parts "${body}")
  list(LENGTH parts count)
  if(count GREATER 4)
    return()
  endif()
  set(numbers "")
  foreach(part IN LISTS parts)
    # 0x hex, 0 octal, else decimal; leading zeros of the digits do not count towards the length.
    set(radix 10)
    set(digits "${part}")
    if(part MATCHES "^0[xX](.*)$")
      set(radix 16)
      set(digits "${CMAKE_MATCH_1}")
    elseif(part MATCHES "^0(.+)$")
      set(radix 8)
      set(digits "${CMAKE_MATCH_1}")
    elseif(part STREQUAL "")
      return()
    endif()
    string(REGEX REPLACE "^0+" "" digits "${digits}")
    string(LENGTH "${digits}" length)
    if(length GREATER 11)  # above 2^32 in any radix
      return()
    endif()
    set(value 0)
    string(TOLOWER "${digits}" digits)
    set(alphabet "0123456789abcdef")
    set(at 0)
    while(at LESS length)
      string(SUBSTRING "${digits}" ${at} 1 digit)
      math(EXPR at "${at} + 1")
      string(FIND "${alphabet}" "${digit}" digit_value)
      if(digit_value EQUAL -1 OR NOT digit_value LESS radix)
        return()
      endif()
      math(EXPR value "${value} * ${radix} + ${digit_value}")
    endwhile()
    list(APPEND numbers ${value})
  endforeach()
  # Every number but the last is one byte; the last fills the bytes that are left.
  math(EXPR last_index "${count} - 1")
  set(address 0)
  foreach(i RANGE ${last_index})
    list(GET numbers ${i} value)
    if(i LESS last_index)
      if(value GREATER 255)
        return()
      endif()
      math(EXPR address "${address} + (${value} << (8 * (3 - ${i})))")
    else()
      math(EXPR limit "1 << (8 * (5 - ${count}))")
      if(NOT value LESS limit)
        return()
      endif()
      math(EXPR address "${address} + ${value}")
    endif()
  endforeach()
  math(EXPR a "(${address} >> 24) & 255")
  math(EXPR b "(${address} >> 16) & 255")
  math(EXPR c "(${address} >> 8) & 255")
  math(EXPR d "${address} & 255")
  set(${out} "${a}.${b}.${c}.${d}" PARENT_SCOPE)
endfunction()

# Stops the configure step unless `url` is an absolute http or https URL with a host, a domain
# name or an IPv4 address, and an optional port, written as the URL Standard serialises it. The
# first region's URL becomes the URL pattern of the hosted page's capability, so a URL without a
# scheme or host (whose pattern would match every origin) or with pattern characters in its host
# must never reach the build. And since the URL is read three ways (as that pattern, as the origin
# that the navigation rule admits, as the host and port that the probe connects to), it must not
# hold anything that one of them would read otherwise: "http://127.1" reaches 127.0.0.1, but the
# engine shows that page as "http://127.0.0.1/", which neither the pattern nor the origin names.
function(_quillet_check_region_url where url)
  set(form "a region URL is an absolute http:// or https:// URL with a host")
  set(serialised "written as the URL Standard serialises it")
  string(REGEX REPLACE "/+$" "" trimmed "${url}")  # trailing "/" are dropped at run time
  if(NOT trimmed MATCHES "^([A-Za-z][A-Za-z0-9+.-]*):")
    message(FATAL_ERROR "${where}: `${url}` has no scheme; ${form}")
  endif()
  set(scheme "${CMAKE_MATCH_1}")
  if(NOT scheme MATCHES "^https?$")
    message(FATAL_ERROR "${where}: `${url}` has the scheme `${scheme}`; ${form} "
                        "(scheme in lower case)")
  endif()
  if(NOT trimmed MATCHES "^https?://([^/?#]+)(.*)$")
    message(FATAL_ERROR "${where}: `${url}` has no host; ${form}")
  endif()
  set(authority "${CMAKE_MATCH_1}")
  set(rest "${CMAKE_MATCH_2}")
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
  set(host "${CMAKE_MATCH_1}")
  set(port "${CMAKE_MATCH_4}")
  if(NOT port STREQUAL "" AND port GREATER 65535)
    message(FATAL_ERROR "${where}: `${url}` has the port ${port}, above 65535")
  endif()

  # The host: lower case; one that ends in a number is an IPv4 address in four decimal numbers.
  if(host MATCHES "[A-Z]")
    string(TOLOWER "${host}" lower)
    message(FATAL_ERROR "${where}: `${url}` has upper-case letters in its host; ${form}, "
                        "${serialised}: write the host `${lower}`")
  endif()
  string(REGEX REPLACE "\\.$" "" body "${host}")
  string(REGEX MATCH "[^.]*$" last_label "${body}")
  if(last_label MATCHES "^[0-9]+$" OR last_label MATCHES "^0x[0-9a-f]*$")
    _quillet_ipv4_serialised(address "${host}")
    if(address STREQUAL "")
      message(FATAL_ERROR "${where}: `${url}` has the host `${host}`, which ends in a number "
                          "but is no IPv4 address; ${form}")
    endif()
    if(NOT address STREQUAL host)
      message(FATAL_ERROR "${where}: `${url}` has the host `${host}`, which the URL Standard "
                          "reads as the IPv4 address ${address}; ${form}, ${serialised}: "
                          "write the host `${address}`")
    endif()
  endif()

  # The port: none when it is the scheme's default, else without leading zeros.
  string(REGEX REPLACE "^0+([0-9])" "\\1" number "${port}")
  if((scheme STREQUAL "http" AND number STREQUAL "80") OR
     (scheme STREQUAL "https" AND number STREQUAL "443"))
    message(FATAL_ERROR "${where}: `${url}` names the port ${number}, the default port of "
                        "${scheme}; ${form}, ${serialised}: leave the port out")
  endif()
  if(NOT number STREQUAL port)
    message(FATAL_ERROR "${where}: `${url}` has the port `${port}` with leading zeros; ${form}, "
                        "${serialised}: write the port `${number}`")
  endif()

  # Path, query and fragment: nothing that the Standard rewrites. (Trailing "/" are dropped at
  # run time, so the root path may be left out.)
  if(rest STREQUAL "")
    return()
  endif()
  if(NOT rest MATCHES "^/")
    message(FATAL_ERROR "${where}: `${url}` has no \"/\" before its query or fragment; ${form}, "
                        "${serialised}: the path of an http or https URL begins with \"/\"")
  endif()
  string(REGEX MATCH "^[^?#]*" path "${rest}")
  string(LENGTH "${path}" length)
  string(SUBSTRING "${rest}" ${length} -1 rest)
  string(REGEX MATCH "^\\?[^#]*" query "${rest}")
  string(LENGTH "${query}" length)
  string(SUBSTRING "${rest}" ${length} -1 fragment)
  # What the percent-encode sets of the path, of a special URL's query and of the fragment hold
  # beside white space, controls and non-ASCII characters (and "^" in a path, which parsers do
  # not all encode alike).
  set(encoded_path "\"<>`{}^")
  set(encoded_query "\"<>'")
  set(encoded_fragment "\"<>`")
  foreach(part IN ITEMS path query fragment)
    if("${${part}}" MATCHES "[^!-~]" OR "${${part}}" MATCHES "[${encoded_${part}}]")
      message(FATAL_ERROR "${where}: `${url}` has white space, a control or non-ASCII character "
                          "or one of `${encoded_${part}}` in its ${part}; ${form}, "
                          "${serialised}, with those characters percent-encoded")
    endif()
  endforeach()
  if(path MATCHES "\\\\")
    message(FATAL_ERROR "${where}: `${url}` has \"\\\" in its path, which the URL Standard reads "
                        "as \"/\"; ${form}, ${serialised}")
  endif()
  if(path MATCHES "/(\\.|%2[eE])(\\.|%2[eE])?(/|$)")
    message(FATAL_ERROR "${where}: `${url}` has a \".\" or \"..\" segment in its path, which the "
                        "URL Standard resolves; ${form}, ${serialised}")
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
