#pragma once

#include "offline/DeliveryFormat.h"
#include "offline/LoudnessPasses.h"
#include "offline/MasterVerdict.h"
#include "app/MixFile.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace quorvel::app
{
/** Masters a whole mix in the background exactly as quorvel-master does in its integrated mode:
    the plug-in state rendered in passes until the written file reads the target under the
    ceiling. An export puts the file in place; a calibration only keeps what the passes found
    (the calibration that plays that master, its loudness, the outcome). Cancel stops it between
    blocks and leaves no file behind.

    The passes run on the job's own thread and need nothing of the message thread: destroying a
    job cancels it and waits for its thread, which notices within a block. */
class MasterRenderJob
{
public:
    enum class Kind
    {
        exportFile, // the master written to `destination`
        calibration // the master rendered into a temporary file, measured and discarded
    };

    /** The job keeps the mix for as long as it runs (another may be opened meanwhile). */
    MasterRenderJob (Kind kind, std::shared_ptr<const MixFile> mix, juce::MemoryBlock state, juce::File destination, offline::DeliveryFormat format);
    ~MasterRenderJob();

    void cancel() noexcept { cancelled = true; }
    bool isFinished() const noexcept { return finished.load(); }

    /** 0 to 1 over all the passes it may take, and the stage's name (message thread). */
    double getProgress() const noexcept { return progress.load(); }
    juce::String getStage() const;

    struct Result
    {
        bool written = false; // an export committed, or a calibration measured
        bool cancelled = false;
        juce::String error;         // why not, when neither
        float calibration = -18.0f; // what plays this master: the calibration and the ceiling margin
        float ceilingMarginDb = 0.0f;
        double integratedLufs = -100.0, truePeakDb = -100.0;
        offline::MasterVerdict verdict; // the two promises, as every front end words them
        int passes = 0;
    };

    /** Once finished. */
    const Result& getResult() const noexcept { return result; }
    Kind getKind() const noexcept { return kind; }
    const juce::File& getDestination() const noexcept { return destination; }

private:
    void run();

    Kind kind;
    std::shared_ptr<const MixFile> mix;
    juce::MemoryBlock state;
    juce::File destination;
    offline::DeliveryFormat format;
    std::unique_ptr<juce::TemporaryFile> scratch;

    std::atomic<bool> cancelled { false }, finished { false };
    std::atomic<double> progress { 0.0 };
    mutable std::mutex stageLock;
    juce::String stage;
    Result result;
    std::thread worker;
};
} // namespace quorvel::app
