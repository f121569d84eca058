/*
 * Builds the run's status lines from the view and its module: a state line from StateLine, then
 * the sound trigger, the last trigger's latency, any capture, the wave log, the driver and the
 * participant. Every formatted line goes through Format, a printf-style helper writing into a
 * fixed 512-byte buffer.
 */
#include "app/qvrunstatus.h"

#include "app/czafview.h"
#include "experiment/qvstimulusrow.h"
#include "experiment/qvzaftestdefinition.h"
#include "monitoring/qvasiovisual.h"
#include "presentation/qvzafmodule.h"

#include <cstdio>
#include <filesystem>

namespace {

// snprintf cuts text longer than 511 characters, so an overlong word or path is shown truncated.
std::string Format(const char* format, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string StateLine(const CQvZafModule& module) {
    CQvZafTestDefinition& trials = module.GetTrialList();
    const int rows = trials.GetRowCount();
    const int trial = module.GetCurrentTrial();
    switch (module.GetState()) {
    case CQvZafModule::kIntroduction:
        return "Introduction";
    case CQvZafModule::kWaitingForStart:
        return "Introduction on screen: waiting for the go (press 1)";
    case CQvZafModule::kCountdown:
        return "Countdown";
    case CQvZafModule::kTrial: {
        // A trial index outside the list, such as before the first trial has started, shows just
        // the state name.
        if (trial < 0 || trial >= rows)
            return "Trial";
        const CQvStimulusRow& row = trials.GetRow(trial);
        // Trials are counted from 1 for the experimenter: index 4 of 20 rows reads "Trial 5 of
        // 20".
        std::string line = Format("Trial %d of %d: %s", trial + 1, rows,
                                  row.m_Text.empty() ? "(no word)" : row.m_Text.c_str());
        if (row.HasRecording())
            line += Format(", recording %s (%d)", row.m_RecordingName.c_str(), row.m_RecordingId);
        if (row.m_bFlagR)
            line += ", R trial";
        if (module.IsWaitingForStep())
            line += ": single step, waiting for the go (press 1)";
        return line;
    }
    case CQvZafModule::kBreak:
        return Format("Break after trial %d of %d: waiting for the go (press 1)", trial + 1, rows);
    case CQvZafModule::kCompletion:
    // Both end states read the same to the experimenter.
    case CQvZafModule::kFinished:
        return "Completion on screen: the run has ended (9: back to the introduction)";
    default:
        return "";
    }
}

} // namespace

std::vector<std::string> CQvRunStatus::Describe(const CZAFView& view) {
    std::vector<std::string> lines;
    CQvZafModule* module = view.GetModule();
    // Without a module this one line is all that is returned.
    if (!module) {
        lines.push_back("No experiment loaded: choose Experiment > Select Experiment");
        return lines;
    }
    std::string state = StateLine(*module);
    if (view.IsRunInProgress() && module->m_bStopRequest.load())
        state += "  (stop pending)";
    lines.push_back(state);

    CQvAsioVisual& audio = module->GetAudio();
    CQvPresentationSettings& settings = module->GetSettings();
    int active = 0;
    const std::atomic<int>* threshold = audio.m_pTriggerThreshold.load();
    // The audio's threshold pointer is matched by address against the four thresholds in the
    // settings; when it points at none of them, threshold 1 is shown.
    for (int k = 0; k < 4; ++k)
        if (threshold == &settings.exchange.thresholds[k])
            active = k;
    lines.push_back(Format("Sound trigger: %s, threshold %d (%d)",
                           audio.m_bSoundTriggerArmed.load() ? "ARMED" : "not armed", active + 1,
                           settings.exchange.thresholds[active].load()));

    int rate = -1;
    int size = -1;
    audio.GetSampleRateAndBufferSize(&rate, &size);
    const long long trigger = audio.GetLastTriggerSample();
    const long long onset = audio.GetLastOnsetSample();
    const char* kind = audio.WasLastTriggerManual() ? "manual" : "sound";
    // The latency counts from the onset sample: a trigger at 52800 with the onset at 24000 and a
    // rate of 48000 gives 600 ms. A trigger before the onset, or an unknown onset or rate, falls
    // through to the last case.
    if (trigger < 0)
        lines.push_back("Last trigger: none yet");
    else if (onset >= 0 && trigger >= onset && rate > 0)
        lines.push_back(Format("Last trigger (%s): %.0f ms after the trial's onset", kind,
                               1000.0 * static_cast<double>(trigger - onset) / rate));
    else
        lines.push_back(Format("Last trigger (%s): before any trial onset", kind));

    if (audio.GetCaptureState() != 0)
        lines.push_back(Format("Recording in progress: recording %d", audio.m_CurrentIndex.load()));
    const std::string wave = view.GetWaveLogFile();
    lines.push_back(wave.empty()
                        ? "Wave log: off (press 0 to start)"
                        : "Wave log: ON, " + std::filesystem::path(wave).filename().string());
    // While the latency measurement holds the driver, its name, rate, size and dropouts are not
    // shown.
    if (view.GetLatencyModule())
        lines.push_back("Driver: held by the latency measurement until its oscilloscope closes");
    else
        lines.push_back(Format("Driver: %s, %d Hz, %d samples, %lld dropouts",
                               audio.GetDriverName().c_str(), rate, size, audio.GetDropouts()));
    // An empty participant code reads as none; the result folder is shown either way.
    const std::string participant = view.GetParticipant();
    lines.push_back(
        (participant.empty() ? std::string("Participant: none") : "Participant: " + participant) +
        ", results in " + view.GetResultFolder());
    return lines;
}
