# One configuration's choice of recovery key, printed as "CHOSEN=<file>".
include("${SOURCE_DIR}/cmake/RecoveryKey.cmake")
kelvora_recovery_public_key(key
  GIVEN "${GIVEN}"
  BUILD_TYPE "${BUILD_TYPE}"
  ALLOW_DEVELOPMENT "${ALLOW}"
  DEVELOPMENT_KEY "${SOURCE_DIR}/keys/development/recovery-public.pem"
  KEY_DIR "")
message("CHOSEN=${key}")
