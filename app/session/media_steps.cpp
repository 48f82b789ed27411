#include "app/session/media_steps.h"

#include "app/session/session.h"

namespace nevlor {

QCoro::Task<> MediaSteps::initRenderer(Session&) { co_return; }

QCoro::Task<ShareResult> MediaSteps::share(Session&, int64_t)
{
    co_return ShareResult{ShareResult::Outcome::captureFailed, {}};
}

QCoro::Task<std::optional<QString>> MediaSteps::answer(Session&, QString, QString, int64_t) { co_return std::nullopt; }

QCoro::Task<bool> MediaSteps::applyAnswer(Session&, QString, int64_t) { co_return false; }

QCoro::Task<> MediaSteps::onIce(Session&, Json) { co_return; }

std::optional<QString> MediaSteps::comparisonCode(const std::optional<QString>&, const std::optional<QString>&)
{
    return std::nullopt;
}

void MediaSteps::startStats(Session&) {}

void MediaSteps::release(Session&, std::shared_ptr<rtc::DataChannel>, std::shared_ptr<rtc::PeerConnection>,
                         std::shared_ptr<rtc::MediaStream>)
{}

void MediaSteps::sendInput(Session&, const Json&) {}

void MediaSteps::shareClipboard(Session&, bool) {}
void MediaSteps::sayBye(Session&) {}

void MediaSteps::chooseMonitor(Session&, const QString&) {}
void MediaSteps::sayRelinking(Session&) {}

} // namespace nevlor
