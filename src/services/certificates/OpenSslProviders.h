#pragma once

// OpenSSL 3 keeps RC2 and some older PKCS#12 ciphers in its "legacy" provider,
// which is not loaded by default; and once any provider is loaded explicitly
// the "default" one is no longer loaded implicitly. Every code path that reads
// a PKCS#12 file calls ensureLoaded() first, so both are in the process-wide
// library context before the first parse.
namespace OpenSslProviders {

// Loads "default" and "legacy" into OpenSSL's default library context, once
// per process; thread-safe and cheap after the first call. Returns whether the
// legacy provider is available (RC2/3DES files cannot be read without it).
bool ensureLoaded();

} // namespace OpenSslProviders
