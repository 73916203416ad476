#pragma once
// Getting work from a page's worker thread onto the GUI thread. Widgets may
// only be touched there; a page calls its observer from its worker.
#include <QColor>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <functional>

namespace bw::ui {

// Runs `fn` on the thread of `context`: at once when the caller already is
// that thread, else queued behind the events already waiting there. With
// `wait` the caller blocks until `fn` has run (a "sent" notification); the
// GUI thread must then keep its events serviced, which it does whenever it
// waits for a worker (CManageThread's pump hook).
inline void OnGuiThread(QObject* context, std::function<void()> fn, bool wait) {
    if (QThread::currentThread() == context->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(context, std::move(fn),
                              wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

// The pump hook of a GUI thread that waits for a worker.
inline void PumpEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A page colour (0x00BBGGRR, as the pages keep it) as a Qt colour.
inline QColor ColourOf(unsigned colourRef) {
    return QColor(static_cast<int>(colourRef & 0xFF), static_cast<int>((colourRef >> 8) & 0xFF),
                  static_cast<int>((colourRef >> 16) & 0xFF));
}

}  // namespace bw::ui
