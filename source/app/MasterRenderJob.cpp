#include "app/MasterRenderJob.h"

#include "offline/MasterFileWriter.h"

#include <cmath>

namespace quorvel::app
{
namespace
{
    struct Cancelled
    {
    };
} // namespace

MasterRenderJob::MasterRenderJob (Kind k, std::shared_ptr<const MixFile> m, juce::MemoryBlock s, juce::File d, offline::DeliveryFormat f)
    : kind (k),
      mix (std::move (m)),
      state (std::move (s)),
      destination (std::move (d)),
      format (f)
{
    if (kind == Kind::calibration)
    {
        scratch = std::make_unique<juce::TemporaryFile> (".wav");
        destination = scratch->getFile();
    }
    worker = std::thread ([this] { run(); });
}

MasterRenderJob::~MasterRenderJob()
{
    cancel();
    worker.join();
}

juce::String MasterRenderJob::getStage() const
{
    std::lock_guard<std::mutex> guard (stageLock);
    return stage;
}

void MasterRenderJob::run()
{
    try
    {
        offline::LoudnessPasses::Settings settings;
        settings.mode = offline::LoudnessMode::integrated;
        settings.delivery = format;
        settings.threads = 1;
        // A calibration usually takes two to four passes; an export of a master already on
        // target one (a second only when the new format moves the loudness or the true peak).
        const double expectedPasses = kind == Kind::exportFile ? 1.0 : 3.0;
        const auto report = [this, expectedPasses] (const juce::String& name, double fraction)
        {
            if (cancelled.load())
                throw Cancelled {};
            const int pass = name.startsWith ("Pass ") ? std::max (1, name.fromFirstOccurrenceOf ("Pass ", false, false).getIntValue()) : 1;
            const double done = ((pass - 1) + fraction) / expectedPasses;
            progress = done < 0.9 ? done : 0.9 + 0.09 * (1.0 - std::exp (-(done - 0.9) * 3.0)); // creeps on past nine tenths
            std::lock_guard<std::mutex> guard (stageLock);
            stage = name;
        };

        std::vector<offline::LoudnessPasses::Track> tracks { { &mix->getInput(), destination, {} } };
        auto outcome = offline::LoudnessPasses (tracks, settings).run (state, std::nullopt, report);
        if (cancelled.load())
            throw Cancelled {};

        const auto& chosen = outcome.chosen();
        result.calibration = outcome.calibration;
        result.ceilingMarginDb = outcome.ceilingMarginDb();
        result.integratedLufs = chosen.integratedLufs;
        result.truePeakDb = chosen.worstTruePeakDb();
        result.verdict = outcome.verdict();
        result.passes = (int) outcome.passes.size();
        if (kind == Kind::exportFile)
            outcome.tracks.front().file->commit();
        result.written = true;
        progress = 1.0;
    }
    catch (const Cancelled&)
    {
        result.cancelled = true;
    }
    catch (const std::exception& e)
    {
        result.error = e.what();
    }
    finished = true;
}
} // namespace quorvel::app
