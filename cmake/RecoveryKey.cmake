# Which recovery public key a build embeds.
#
# A build that users run must never carry a key whose private half is public. So when no key is
# named, only a Debug build takes the development pair of keys/development (its private half is in
# the repository, for the tests); every other build type takes a key pair of the user who builds,
# kept outside the repository and made once, on the first such build, with the openssl command.
#
#   kelvora_recovery_public_key(<out_var>
#     GIVEN <file or "">             the key named by KELVORA_RECOVERY_PUBLIC_KEY
#     BUILD_TYPE <type>
#     ALLOW_DEVELOPMENT <bool>       lets a non-Debug build carry the development key
#     DEVELOPMENT_KEY <file>         keys/development/recovery-public.pem
#     KEY_DIR <dir or "">            where the user's pair lives; "" for the configuration folder
#   )
# Sets <out_var> to the public key file to embed, or stops the configuration with the reason.

# $XDG_CONFIG_HOME/kelvora, else ~/.config/kelvora.
function(kelvora_user_recovery_key_dir out_var)
  if(DEFINED ENV{XDG_CONFIG_HOME} AND IS_ABSOLUTE "$ENV{XDG_CONFIG_HOME}")
    set(${out_var} "$ENV{XDG_CONFIG_HOME}/kelvora" PARENT_SCOPE)
  elseif(DEFINED ENV{HOME} AND IS_ABSOLUTE "$ENV{HOME}")
    set(${out_var} "$ENV{HOME}/.config/kelvora" PARENT_SCOPE)
  else()
    message(FATAL_ERROR "Neither XDG_CONFIG_HOME nor HOME names a folder for the recovery key pair; "
      "set KELVORA_RECOVERY_KEY_DIR or KELVORA_RECOVERY_PUBLIC_KEY.")
  endif()
endfunction()

function(kelvora_run_openssl what)
  execute_process(COMMAND "${KELVORA_OPENSSL}" ${ARGN}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl could not ${what}: ${error}")
  endif()
endfunction()

# The user's pair in `dir`, made when missing. The private key (PKCS#8, mode 0600) is written under
# a temporary name and renamed without replacing, so two builds configuring at once end up with the
# same pair. Sets <public_var> and <private_var>.
function(kelvora_user_recovery_key_pair dir public_var private_var)
  set(private "${dir}/recovery-private.pem")
  set(public "${dir}/recovery-public.pem")
  if(NOT EXISTS "${private}" OR NOT EXISTS "${public}")
    find_program(KELVORA_OPENSSL openssl)
    if(NOT KELVORA_OPENSSL)
      message(FATAL_ERROR "Making the recovery key pair in ${dir} needs the openssl command "
        "(Debian package openssl; scripts/ensure-packages.sh installs it).")
    endif()
  endif()
  if(NOT EXISTS "${dir}")
    file(MAKE_DIRECTORY "${dir}")
    # Nobody else may even see the private key while it is being written.
    file(CHMOD "${dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  endif()
  string(RANDOM LENGTH 12 suffix)
  if(NOT EXISTS "${private}" AND NOT EXISTS "${public}")
    set(temporary "${private}.${suffix}.tmp")
    kelvora_run_openssl("make an RSA key pair"
      genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -out "${temporary}")
    file(CHMOD "${temporary}" PERMISSIONS OWNER_READ OWNER_WRITE)
    # A failed rename means another configuration made the pair first; that one is used. (CMake
    # renames without replacing through a hard link, so the temporary name always goes.)
    file(RENAME "${temporary}" "${private}" NO_REPLACE RESULT renamed)
    file(REMOVE "${temporary}")
    message(STATUS "Recovery key pair made for this user: ${private}")
  endif()
  if(EXISTS "${private}" AND NOT EXISTS "${public}")
    set(temporary "${public}.${suffix}.tmp")
    kelvora_run_openssl("write the public half of ${private}" pkey -in "${private}" -pubout -out "${temporary}")
    file(RENAME "${temporary}" "${public}" NO_REPLACE RESULT renamed)
    file(REMOVE "${temporary}")
  endif()
  set(${public_var} "${public}" PARENT_SCOPE)
  set(${private_var} "${private}" PARENT_SCOPE)
endfunction()

function(kelvora_recovery_public_key out_var)
  cmake_parse_arguments(ARG "" "GIVEN;BUILD_TYPE;ALLOW_DEVELOPMENT;DEVELOPMENT_KEY;KEY_DIR" "" ${ARGN})
  set(development_build FALSE)
  if(ARG_BUILD_TYPE STREQUAL "Debug")
    set(development_build TRUE)
  endif()

  if(ARG_GIVEN)
    set(key "${ARG_GIVEN}")
    if(NOT EXISTS "${key}")
      message(FATAL_ERROR "KELVORA_RECOVERY_PUBLIC_KEY names no file: ${key}")
    endif()
  elseif(development_build)
    set(key "${ARG_DEVELOPMENT_KEY}")
  else()
    set(dir "${ARG_KEY_DIR}")
    if(NOT dir)
      kelvora_user_recovery_key_dir(dir)
    endif()
    kelvora_user_recovery_key_pair("${dir}" key private)
    if(NOT EXISTS "${private}")
      set(private "(not in ${dir}; kept elsewhere)")
    endif()
  endif()

  file(READ "${key}" pem)
  if(pem MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "KELVORA_RECOVERY_PUBLIC_KEY holds a private key; the program must only carry the public half")
  endif()
  if(NOT pem MATCHES "-----BEGIN PUBLIC KEY-----")
    message(FATAL_ERROR "KELVORA_RECOVERY_PUBLIC_KEY is not a PEM public key: ${key}")
  endif()

  file(READ "${ARG_DEVELOPMENT_KEY}" development_pem)
  if(pem STREQUAL development_pem)
    if(NOT development_build AND NOT ARG_ALLOW_DEVELOPMENT)
      message(FATAL_ERROR "A ${ARG_BUILD_TYPE} build must not carry the development recovery key: its private "
        "half is public, so anyone with a copy of auth.json could open the data. Leave "
        "KELVORA_RECOVERY_PUBLIC_KEY empty (-DKELVORA_RECOVERY_PUBLIC_KEY=) to use this user's own key "
        "pair, name the vendor's key, or pass -DKELVORA_ALLOW_DEVELOPMENT_KEY=ON for a build nobody "
        "else will run.")
    endif()
    message(STATUS "Recovery public key: the DEVELOPMENT key (not for builds handed to customers)")
  elseif(DEFINED private)
    message(STATUS "Recovery public key: ${key}")
    message(STATUS "  its private half (kelvora-vendor issue --private-key): ${private}")
  else()
    message(STATUS "Recovery public key: ${key}")
  endif()
  set(${out_var} "${key}" PARENT_SCOPE)
endfunction()
