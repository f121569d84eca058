/*
 * Loads the presentation settings from the registry section kSection, using a default for each
 * key. It applies single changes from a panel's spin buttons, clamping the timing values against
 * one another, updating the derived exchange values and writing each change back. It also lists
 * all settings as name and text pairs. The exchange gain comes from the decibel setting and the
 * low-pass weight from an index into a fixed table. Both Read and ApplyPanelChange recompute them
 * whenever their source changes. GetNamedValues uses the same key names as Read.
 */
#include "presentation/qvpresentationsettings.h"

#include "audiodata/qvrounding.h"
#include "components/qvspinbutton.h"
#include "foundation/qvregistry.h"

#include <cmath>

namespace {
int ReadInt(const char* key, int defaultValue) {
    return ReadRegistryInt(CQvPresentationSettings::kSection, key, defaultValue);
}
void WriteInt(const char* key, int value) {
    WriteRegistryInt(CQvPresentationSettings::kSection, key, value);
}
// Converts decibels to an amplitude factor: 0 dB gives 1, 6 dB about 1.995, and 20 dB gives 10.
double GainOf(int decibels) {
    return std::pow(10.0, decibels / 20.0);
}
} // namespace

CQvPresentationSettings::CQvPresentationSettings() {
    // Read does not set recordingIndex, so -1 is its value after both construction and Read.
    exchange.recordingIndex = -1;
}

double CQvPresentationSettings::LowPassWeight(int index) {
    static const double weights[] = {0.0, 0.2, 0.4, 0.6, 0.8, 0.9, 0.92, 0.94, 0.96, 0.98, 0.99};
    // Indexes 0..10 select a weight, so 5 gives 0.9. Any other index gives 0.0, the same as index
    // 0.
    return index >= 0 && index <= 10 ? weights[index] : 0.0;
}

void CQvPresentationSettings::Read() {
    textStimulusSize = ReadInt("TextStimulusSize", 200);
    pictureStimulusSize1 = ReadInt("PictureStimulusSize1", 100);
    pictureStimulusSize2 = ReadInt("PictureStimulusSize2", 100);
    origRecWindowSize = ReadInt("OrigRecWindowSize", 1);
    // Flags are stored as integers, and only exactly 1 reads as true.
    useCountDown = ReadInt("UseCountDown", 1) == 1;
    countDownSize = ReadInt("CountDownSize", 600);
    displayTime = ReadInt("DisplayTime", 200);
    displayPeriod = ReadInt("DisplayPeriod", 2200);
    prelayTime = ReadInt("PrelayTime", 0);
    singleStep = ReadInt("SingleStep", 0) == 1;
    // This key contains a space and must be spelled the same way in ApplyPanelChange and
    // GetNamedValues.
    guideTones = ReadInt("Guide Tones", 1) == 1;
    lowPass = ReadInt("LowPass", 0);
    inputAmplificationDb = ReadInt("InputAmplification_dB", 0);
    exchange.thresholds[0] = ReadInt("SoundTrigThreshold1", 5);
    exchange.thresholds[1] = ReadInt("SoundTrigThreshold2", 4);
    exchange.thresholds[2] = ReadInt("SoundTrigThreshold3", 3);
    exchange.thresholds[3] = ReadInt("SoundTrigThreshold4", 2);
    distraction = ReadInt("Distraction", 0);
    maskIsi = ReadInt("MaskISI", 50);
    exchange.crossTalk = ReadInt("CrossTalkCancel", 0);
    exchange.experimenterChannel = ReadInt("ExperimenterChannel", 0) == 1;
    // Computed after the source values are read so the derived values match them.
    exchange.gain = GainOf(inputAmplificationDb);
    exchange.lowPassWeight = LowPassWeight(lowPass);
}

// Returns false without writing anything for an id it does not know. Otherwise it stores the
// value, after any clamping, in the field and the registry.
bool CQvPresentationSettings::ApplyPanelChange(int id, CQvSpinButton& button) {
    int v = static_cast<int>(button.GetSpinValue());
    const char* key = nullptr;
    switch (id) {
    case 0:
        key = "DisplayPeriod";
        // Keeps displayPeriod at least displayTime and shows the clamped value on the button. For
        // example, with displayTime 200 an entry of 150 is stored and shown as 200.
        if (v < displayTime) {
            v = displayTime;
            button.SetSpinValue(v);
        }
        displayPeriod = v;
        break;
    case 1:
        key = "DisplayTime";
        // Keeps displayTime at most displayPeriod.
        if (displayPeriod < v) {
            v = displayPeriod;
            button.SetSpinValue(v);
        }
        displayTime = v;
        break;
    case 2:
        key = "PrelayTime";
        // Keeps prelayTime at most displayPeriod.
        if (displayPeriod < v) {
            v = displayPeriod;
            button.SetSpinValue(v);
        }
        prelayTime = v;
        break;
    case 3:
        key = "Guide Tones";
        guideTones = v == 1;
        break;
    case 4:
        key = "SingleStep";
        singleStep = v == 1;
        break;
    case 5:
        key = "TextStimulusSize";
        textStimulusSize = v;
        break;
    case 6:
        key = "PictureStimulusSize1";
        pictureStimulusSize1 = v;
        break;
    case 7:
        key = "PictureStimulusSize2";
        pictureStimulusSize2 = v;
        break;
    case 8:
        key = "OrigRecWindowSize";
        origRecWindowSize = v;
        break;
    case 9:
        key = "UseCountDown";
        // Here any positive value turns the countdown on.
        useCountDown = v > 0;
        break;
    case 10:
        key = "CountDownSize";
        countDownSize = v;
        break;
    case 11:
        key = "LowPass";
        lowPass = v;
        exchange.lowPassWeight = LowPassWeight(v);
        // The button shows the weight rather than the index, for example 0.9 for index 5.
        button.SetSpinTextValue(LowPassWeight(v));
        break;
    case 12:
        key = "InputAmplification_dB";
        inputAmplificationDb = v;
        exchange.gain = GainOf(v);
        break;
    case 13:
    case 14:
    case 15:
    case 16: {
        static const char* keys[] = {"SoundTrigThreshold1", "SoundTrigThreshold2",
                                     "SoundTrigThreshold3", "SoundTrigThreshold4"};
        // Ids 13..16 map to thresholds 0..3. For example, id 15 writes SoundTrigThreshold3 and
        // thresholds[2].
        key = keys[id - 13];
        exchange.thresholds[id - 13] = v;
        break;
    }
    case 25:
        key = "ExperimenterChannel";
        exchange.experimenterChannel = v == 1;
        break;
    default:
        return false;
    }
    // Stores the clamped value, so the registry and the button agree.
    WriteInt(key, v);
    return true;
}

std::vector<std::pair<std::string, std::string>> CQvPresentationSettings::GetNamedValues() const {
    const auto n = [](auto value) { return std::to_string(value); };
    // Flags are written as "1" or "0", which Read turns back into the same booleans.
    const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
    return {
        {"TextStimulusSize", n(textStimulusSize.load())},
        {"PictureStimulusSize1", n(QvRoundToInt(pictureStimulusSize1.load()))},
        {"PictureStimulusSize2", n(QvRoundToInt(pictureStimulusSize2.load()))},
        {"OrigRecWindowSize", n(origRecWindowSize.load())},
        {"UseCountDown", flag(useCountDown.load())},
        {"CountDownSize", n(countDownSize.load())},
        {"DisplayTime", n(displayTime.load())},
        {"DisplayPeriod", n(displayPeriod.load())},
        {"PrelayTime", n(prelayTime.load())},
        {"SingleStep", flag(singleStep.load())},
        {"Guide Tones", flag(guideTones.load())},
        {"LowPass", n(lowPass.load())},
        {"InputAmplification_dB", n(inputAmplificationDb.load())},
        {"SoundTrigThreshold1", n(exchange.thresholds[0].load())},
        {"SoundTrigThreshold2", n(exchange.thresholds[1].load())},
        {"SoundTrigThreshold3", n(exchange.thresholds[2].load())},
        {"SoundTrigThreshold4", n(exchange.thresholds[3].load())},
        {"Distraction", n(distraction.load())},
        {"MaskISI", n(maskIsi.load())},
        {"CrossTalkCancel", n(exchange.crossTalk.load())},
        {"ExperimenterChannel", flag(exchange.experimenterChannel.load())},
    };
}
