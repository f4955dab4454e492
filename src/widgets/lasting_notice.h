#pragma once
// A message the user must not miss: that something was undone, that a long run was refused, or a
// place on disk they need (a file the desktop could not show). Unlike the toast it stays at the top
// of the window until the user presses 知道了, and its words can be selected and copied. One bar per
// window holds every such message still open, newest last; a message already open is not repeated.
// A toast shows above it and leaves it in place.
#include <QFrame>
#include <QString>
#include <QStringList>

class QVBoxLayout;

namespace tavrino {

class LastingNotice : public QFrame {
    Q_OBJECT
public:
    explicit LastingNotice(QWidget* window);

    void add(const QString& message);
    // The messages still open, oldest first.
    QStringList messages() const;
    // The row of `message` goes, as its 知道了 does; the bar goes with its last row.
    void close(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    void place();
    void keepOnTop();

    QVBoxLayout* rows_;
};

// Shows `message` until the user closes it, in the window `context` belongs to (the dialog on
// screen that context lies in, else the main window). Without a window it does nothing.
void showLastingNotice(QWidget* context, const QString& message);
// The bar of `context`'s window, if it has one.
LastingNotice* lastingNoticeOf(QWidget* context);

}  // namespace tavrino
