#pragma once

#include <QImage>
#include <QRect>

#include <atomic>
#include <cstdint>

// Three frames between one drawing thread and the GUI thread, so neither ever waits for the
// other: the drawing thread owns the back frame, the GUI thread the front frame, and finished
// frames are swapped through the middle slot with one atomic exchange each way. A frame that is
// published while an older one still waits replaces it.
class CQvFrameExchange {
public:
    struct TFrame {
        QImage image;
        std::uint64_t number = 0; // 0: never drawn
        std::int64_t handedOverNs = 0;
        // What the drawing knows of the image, so a clear repaints only what was drawn: when
        // plain, every pixel outside dirty has plainColour.
        bool plain = false;
        QRgb plainColour = 0;
        QRect dirty;
    };

    // Drawing thread: the frame to draw into.
    TFrame& Back() { return m_Frames[m_Back]; }
    // Drawing thread: the frame most recently published (read only; null before the first).
    const TFrame* LastPublished() const {
        return m_LastPublished < 0 ? nullptr : &m_Frames[m_LastPublished];
    }
    // Drawing thread: hands the back frame over and takes a free one.
    void Publish() {
        m_LastPublished = m_Back;
        m_Back = m_Middle.exchange(m_Back | kFresh, std::memory_order_acq_rel) & kIndexMask;
    }

    // GUI thread: takes the newest published frame, if there is one not taken yet. True when the
    // front frame changed.
    bool TakeNewest() {
        if ((m_Middle.load(std::memory_order_relaxed) & kFresh) == 0)
            return false;
        m_Front = m_Middle.exchange(m_Front, std::memory_order_acq_rel) & kIndexMask;
        return true;
    }
    // GUI thread: the frame to show.
    const TFrame& Front() const { return m_Frames[m_Front]; }

private:
    static constexpr int kFresh = 4;
    static constexpr int kIndexMask = 3;

    TFrame m_Frames[3];
    int m_Back = 0;           // drawing thread only
    int m_LastPublished = -1; // drawing thread only
    int m_Front = 1;          // GUI thread only
    std::atomic<int> m_Middle{2};
};
