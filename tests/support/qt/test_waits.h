#pragma once
// How long a test waits for what is sure to come (an answer, a load, a window): long enough never
// to decide a test on a loaded machine, and longer under the sanitizers, which slow every step
// several times over. Only a fault makes a test wait this long.
namespace tavrino::test {

#ifdef TAVRINO_SANITIZED
inline constexpr int kWaitMs = 120000;
#else
inline constexpr int kWaitMs = 20000;
#endif

}  // namespace tavrino::test
