# Cases of the recovery key choice (cmake/RecoveryKey.cmake). Run by CTest with SOURCE_DIR and
# WORK_DIR defined.
cmake_minimum_required(VERSION 3.25)

set(development "${SOURCE_DIR}/keys/development/recovery-public.pem")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/home")
set(failures "")

# choose(<case> <env...> -- <definitions...>): runs one choice; sets rc, chosen and output.
function(choose case)
  set(env "")
  set(defs "")
  set(target env)
  foreach(arg ${ARGN})
    if(arg STREQUAL "--")
      set(target defs)
    else()
      list(APPEND ${target} "${arg}")
    endif()
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_CONFIG_HOME HOME=${WORK_DIR}/home ${env}
            ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} ${defs} -P ${CMAKE_CURRENT_LIST_DIR}/choose_recovery_key.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(chosen "")
  if("${out}${err}" MATCHES "CHOSEN=([^\n]*)")
    set(chosen "${CMAKE_MATCH_1}")
  endif()
  set(rc "${result}" PARENT_SCOPE)
  set(chosen "${chosen}" PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
  set(current_case "${case}" PARENT_SCOPE)
endfunction()

macro(expect condition_text)
  if(NOT (${ARGN}))
    list(APPEND failures "${current_case}: ${condition_text}\n  rc=${rc} chosen=${chosen}\n  ${output}")
  endif()
endmacro()

function(mode_of path out_var)
  execute_process(COMMAND stat -c %a "${path}" OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out_var} "${mode}" PARENT_SCOPE)
endfunction()

function(public_half_of private out_var)
  execute_process(COMMAND openssl pkey -in "${private}" -pubout OUTPUT_VARIABLE pem)
  set(${out_var} "${pem}" PARENT_SCOPE)
endfunction()

# A Debug build keeps the development key and makes nothing.
choose("debug" XDG_CONFIG_HOME=${WORK_DIR}/xdg -- -DBUILD_TYPE=Debug)
expect("development key" rc EQUAL 0 AND chosen STREQUAL development)
expect("no key pair made" NOT EXISTS "${WORK_DIR}/xdg")

# A release build makes this user's pair once, private half readable by the owner alone.
set(user_dir "${WORK_DIR}/xdg/kelvora")
choose("release, first build" XDG_CONFIG_HOME=${WORK_DIR}/xdg -- -DBUILD_TYPE=Release)
expect("the user's public key" rc EQUAL 0 AND chosen STREQUAL "${user_dir}/recovery-public.pem")
expect("build names the private half" output MATCHES "kelvora-vendor issue --private-key[^\n]*${user_dir}/recovery-private.pem")
mode_of("${user_dir}/recovery-private.pem" private_mode)
mode_of("${user_dir}" dir_mode)
expect("private key mode 600, folder 700" private_mode STREQUAL "600" AND dir_mode STREQUAL "700")
file(READ "${user_dir}/recovery-private.pem" private_pem)
file(READ "${user_dir}/recovery-public.pem" public_pem)
public_half_of("${user_dir}/recovery-private.pem" derived_pem)
expect("a matching pair" private_pem MATCHES "BEGIN PRIVATE KEY" AND public_pem STREQUAL derived_pem)
execute_process(COMMAND openssl pkey -pubin -in "${user_dir}/recovery-public.pem" -noout -text OUTPUT_VARIABLE text)
expect("RSA of 3072 bits" text MATCHES "3072 bit")
file(GLOB leftovers "${user_dir}/*.tmp")
expect("no temporary files left" NOT leftovers)

choose("release, later build" XDG_CONFIG_HOME=${WORK_DIR}/xdg -- -DBUILD_TYPE=RelWithDebInfo)
file(READ "${user_dir}/recovery-private.pem" private_again)
expect("the same pair again" rc EQUAL 0 AND chosen STREQUAL "${user_dir}/recovery-public.pem"
       AND private_again STREQUAL private_pem)

# The public half is written again from the private one; a pair whose private half went offline
# still builds.
file(REMOVE "${user_dir}/recovery-public.pem")
choose("public half missing" XDG_CONFIG_HOME=${WORK_DIR}/xdg -- -DBUILD_TYPE=Release)
file(READ "${user_dir}/recovery-public.pem" public_again)
expect("public half restored" rc EQUAL 0 AND public_again STREQUAL public_pem)
file(RENAME "${user_dir}/recovery-private.pem" "${WORK_DIR}/offline-private.pem")
choose("private half kept elsewhere" XDG_CONFIG_HOME=${WORK_DIR}/xdg -- -DBUILD_TYPE=Release)
expect("public key still used" rc EQUAL 0 AND chosen STREQUAL "${user_dir}/recovery-public.pem"
       AND NOT EXISTS "${user_dir}/recovery-private.pem")

choose("no XDG_CONFIG_HOME" -- -DBUILD_TYPE=MinSizeRel)
expect("~/.config/kelvora" rc EQUAL 0 AND chosen STREQUAL "${WORK_DIR}/home/.config/kelvora/recovery-public.pem")

# The development key is refused for any build but Debug, also as a copy, unless allowed.
file(COPY_FILE "${development}" "${WORK_DIR}/copied-development.pem")
foreach(given "${development}" "${WORK_DIR}/copied-development.pem")
  choose("release with ${given}" -- -DBUILD_TYPE=Release -DGIVEN=${given})
  expect("refused" NOT rc EQUAL 0 AND output MATCHES "KELVORA_ALLOW_DEVELOPMENT_KEY" AND NOT chosen)
endforeach()
choose("release, development key allowed" -- -DBUILD_TYPE=Release -DGIVEN=${development} -DALLOW=ON)
expect("development key" rc EQUAL 0 AND chosen STREQUAL development)
choose("debug with a named key" -- -DBUILD_TYPE=Debug -DGIVEN=${user_dir}/recovery-public.pem)
expect("the named key" rc EQUAL 0 AND chosen STREQUAL "${user_dir}/recovery-public.pem")

choose("private key named" -- -DBUILD_TYPE=Release -DGIVEN=${WORK_DIR}/offline-private.pem)
expect("refused" NOT rc EQUAL 0 AND output MATCHES "holds a private key")
choose("missing file named" -- -DBUILD_TYPE=Release -DGIVEN=${WORK_DIR}/nowhere.pem)
expect("refused" NOT rc EQUAL 0 AND output MATCHES "names no file")

if(failures)
  string(REPLACE ";" "\n" report "${failures}")
  message(FATAL_ERROR "${report}")
endif()
message(STATUS "all recovery key choices as expected")
