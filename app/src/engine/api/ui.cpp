/*
 * Compares, hashes, prints and decodes the window size record, and passes reading and storing it
 * on to the engine's calls.
 */
#include "engine/api/ui.h"

#include "engine/api/record_support.h"
#include "engine/decoders.h"
#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

bool operator==(const UIConfig &a, const UIConfig &b) {
    return sameNumber(a.windowWidth_, b.windowWidth_) && sameNumber(a.windowHeight_, b.windowHeight_);
}

size_t UIConfig::hash() const {
    // Width goes in before height, so that 800 by 600 and 600 by 800 are told apart.
    return hashCombine(hashCombine(0x5543, hashNumber(windowWidth_)), hashNumber(windowHeight_));
}

QString UIConfig::toString() const {
    return recordText(QStringLiteral("UIConfig"), {{QStringLiteral("windowWidth"), formatDouble(windowWidth_)},
                                                   {QStringLiteral("windowHeight"), formatDouble(windowHeight_)}});
}

UIConfig UIConfig::decode(const ReplyValue &value) {
    // Fields come by position, width first; a list of any length but two throws before either
    // number is read.
    const auto &fields = decode::record(value, 2);
    return UIConfig(decode::number(fields[0]), decode::number(fields[1]));
}

QCoro::Task<UIConfig> UIConfig::read() { return engineCalls().apiUiUiConfigRead(); }

QCoro::Task<void> UIConfig::write() const { return engineCalls().apiUiUiConfigWrite(*this); }

} // namespace gl
