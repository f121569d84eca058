#pragma once

#include "audio/qvexchangesettings.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

class CQvSpinButton;

// The settings of a loaded experiment, read once from the "Settings" section of the settings
// file and changed by the settings panel, which writes every change back. The GUI thread writes
// them; the presentation thread and the audio threads read them while they change, so every one
// is an atomic. The values the audio processing reads are linked to it through `exchange`.
class CQvPresentationSettings {
public:
    static constexpr const char* kSection = "Settings";

    CQvPresentationSettings();

    // Reads every value (a missing one gives its default) and derives gain and low-pass weight.
    void Read();
    // Every value of the section under its name in the settings file, as it stands now.
    std::vector<std::pair<std::string, std::string>> GetNamedValues() const;
    // The low-pass weight an index 0 to 10 selects; any other index gives 0.
    static double LowPassWeight(int index);

    // A change made in the panel: control id and the control. Applies it (snapping display time,
    // period and prelay against each other and showing the snapped value on the button), writes
    // the value to the settings file and returns true; an unknown id changes nothing.
    bool ApplyPanelChange(int id, CQvSpinButton& button);

    // Read by the audio processing through its links (recording index, thresholds, gain,
    // low-pass weight, experimenter channel, cross-talk, tone flag).
    TQvExchangeSettings exchange;

    std::atomic<int> textStimulusSize{200};
    std::atomic<double> pictureStimulusSize1{100.0};
    std::atomic<double> pictureStimulusSize2{100.0};
    std::atomic<int> origRecWindowSize{1};
    std::atomic<bool> useCountDown{true};
    std::atomic<int> countDownSize{600};
    std::atomic<int> displayTime{200};
    std::atomic<int> displayPeriod{2200};
    std::atomic<int> prelayTime{0};
    std::atomic<bool> singleStep{false};
    std::atomic<bool> guideTones{true};
    std::atomic<int> lowPass{0};
    std::atomic<int> inputAmplificationDb{0};
    std::atomic<int> distraction{0};
    std::atomic<int> maskIsi{50};
};
