// quellmark: the Linux front end. stdout carries exactly the message log, byte for byte.
#include <cstdio>
#include <string>

#include "bundle/bundle_loader.h"
#include "ui/message_log.h"
#include "ui/opening_advice.h"

namespace {

class StdoutLog final : public quellmark::MessageLog {
 public:
  int AppendLog(std::string text, std::uint32_t /*colour*/) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s\n  Loads the firmware this program carries and reports it.\n",
                 argv[0]);
    return 2;
  }
  StdoutLog log;
  quellmark::BundleInfo bundle;
  quellmark::BundleLoaderSeams seams;
  seams.log = &log;
  quellmark::LoadBundle(bundle, seams);
  log.AppendLog(quellmark::kKeepConnectedAdvice, quellmark::kLogBlack);
  log.AppendLog(quellmark::kDisconnectDevicesAdvice, quellmark::kLogBlack);
  return bundle.bundleLoaded ? 0 : 1;
}
