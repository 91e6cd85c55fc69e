// Fuzz target: the key-script parser on arbitrary bytes.
//
// Checks: a refused script names the file and a line; an accepted one gives keys whose notation
// parses back to the same key.
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host/headless/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<host::ScriptStep> steps;
  std::string error;
  if (!host::parseKeyScript(text, "fuzz.keys", steps, error)) {
    FUZZ_CHECK(error.rfind("fuzz.keys:", 0) == 0, error.c_str());
    return 0;
  }
  FUZZ_CHECK(error.empty(), error.c_str());
  for (const host::ScriptStep& step : steps) {
    if (step.snap) continue;
    const std::string notation = host::keyNotation(step.key);
    if (notation.empty()) continue;
    std::vector<host::ScriptStep> again;
    std::string againError;
    FUZZ_CHECK(host::parseKeyScript(notation, "notation", again, againError),
               ("a key's notation does not parse: " + notation + " " + againError).c_str());
    FUZZ_CHECK(again.size() == 1 && !again[0].snap && again[0].key == step.key,
               ("a key's notation parses to another key: " + notation).c_str());
  }
  return 0;
}
