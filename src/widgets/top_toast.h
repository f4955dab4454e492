#pragma once
// The one way of telling the user the outcome of an action: a full-width banner that slides down
// from the top edge of the window, shows one message and slides away after three seconds. Only one
// banner exists at a time; a new message replaces the one on screen at once.
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>

class QLabel;
class QPropertyAnimation;

namespace tavrino {

class TopSnackBanner : public QFrame {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kShowFor{3000};
    static constexpr std::chrono::milliseconds kSlideIn{280};
    static constexpr std::chrono::milliseconds kSlideOut{220};

    TopSnackBanner(QWidget* window, const QString& message);
    ~TopSnackBanner() override;

    QString message() const;
    // How long the banner stays before sliding out, and whether that timer runs.
    std::chrono::milliseconds showsFor() const { return std::chrono::milliseconds(timer_.interval()); }
    Qt::TimerType timerType() const { return timer_.timerType(); }
    bool timerRunning() const { return timer_.isActive(); }
    // What the timer does: slide up, then remove this banner.
    void dismiss();

signals:
    // After it slid out; the banner deletes itself right after.
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeAtTop(int y);

    QLabel* label_;
    QTimer timer_;
    QPointer<QPropertyAnimation> animation_;
    bool dismissing_ = false;
};

// Shows message in the window that context belongs to: the main window, or the dialog on screen
// that context lies in (the dialog would cover the main window's banner). Without a window it
// does nothing.
void showTopToast(QWidget* context, const QString& message);
// The banner now on screen, if any.
TopSnackBanner* currentTopToast();
// The window a message about `context` shows in: the dialog on screen that context lies in, else
// the main window.
QWidget* messageHostWindow(QWidget* context);
// The soft shadow under a message that lies over the window (the toast, the lasting notice).
void castMessageShadow(QWidget* message);

}  // namespace tavrino
