#pragma once

// Raw RSA of one block with the imported log key: a CNG key handle in, a status out
// (0 on success). Wine's CNG has no raw RSA, so tests put an encryptor of their own here.
using LogBlockEncryptor = long (*)(void* key, const unsigned char* block, unsigned long size,
                                   unsigned char* out);

// nullptr restores the CNG call. A new encryptor also clears an earlier failure.
void SetLogBlockEncryptorForTesting(LogBlockEncryptor encryptor);
