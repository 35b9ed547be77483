/*
 * Answers for every file name that there is no version resource, through one shared, stateless
 * reader built on first use.
 */
#include "platform/os/versionres.h"

namespace {

// ELF modules have no version resource.
class TElfVersionResourceReader : public TVersionResourceReader {
public:
    std::unique_ptr<TVersionResource> Load(const std::string&) const override { return nullptr; }
};

}  // namespace

const TVersionResourceReader& SystemVersionResourceReader() {
    static const TElfVersionResourceReader reader;
    return reader;
}
