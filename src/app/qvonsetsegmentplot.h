#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

// One trial's microphone as the person checking its onset sees it: the waveform of the whole
// segment, its spectrogram (0-8 kHz) under it, and at the bottom a close-up of the waveform from
// 50 ms before to 100 ms after the onset, where single milliseconds can be seen. Marks (the
// stimulus onset, the voice key, the onsets, the exchange) are drawn across all three with their
// labels. A click on any of the three sets the onset there.
class CQvOnsetSegmentPlot : public QWidget {
public:
    struct TMark {
        QString label;
        long long sample = 0;
        QColor colour;
        bool strong = false; // the onset being checked: drawn thicker
    };

    explicit CQvOnsetSegmentPlot(QWidget* parent = nullptr);

    // The samples start at firstSample of the clock; time is shown in ms from zeroSample (the
    // stimulus onset). No samples: message is shown instead.
    void SetSegment(std::vector<double> samples, long long firstSample, long long zeroSample,
                    int rate, const QString& message);
    void SetMarks(std::vector<TMark> marks, std::optional<long long> closeUpAround);
    // What is shown in place of an empty segment.
    const QString& GetMessage() const { return m_Message; }
    void SetOnClick(std::function<void(long long sample)> onClick) {
        m_OnClick = std::move(onClick);
    }

    // The sample of the clock a click at x of the given band falls on (tests click through it).
    enum EBand { kWave, kSpectrogram, kCloseUp };
    QRect BandRect(EBand band) const;
    int XOfSample(EBand band, long long sample) const;
    long long SampleAtX(EBand band, int x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The range of samples of the clock a band shows.
    std::pair<long long, long long> Range(EBand band) const;
    void MakeSpectrogram();
    void DrawWave(QPainter& painter, EBand band) const;
    void DrawAxis(QPainter& painter, EBand band) const;
    void DrawMarks(QPainter& painter, EBand band, bool labels) const;

    std::vector<double> m_Samples;
    long long m_First = 0;
    long long m_Zero = 0;
    int m_Rate = 44100;
    QString m_Message;
    QImage m_Spectrogram;
    std::vector<TMark> m_Marks;
    std::optional<long long> m_CloseUpAround;
    double m_Peak = 1.0;
    std::function<void(long long)> m_OnClick;
};
