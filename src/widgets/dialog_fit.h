#pragma once
// The one way the kit sizes its dialogs: as tall as their texts at their width, at every text
// size, within the screen. A dialog's texts stand in a DialogBody, which is exactly as tall as
// what it holds and scrolls only when the screen is too small for the whole dialog. fitToText
// keeps the height right for as long as the dialog lives: when it opens, when a refusal line
// shows, when the text size changes under it.
//   auto* body = new DialogBody(dialog);          // in place of the texts
//   body->column()->addWidget(wrappedLabel);
//   layout->addWidget(body, 1);
//   fitToText(dialog);                            // once, after the layout is built
#include <QScrollArea>

class QDialog;
class QVBoxLayout;

namespace tavrino {

class DialogBody : public QScrollArea {
    Q_OBJECT  // found among a dialog's scroll areas by its own type
public:
    explicit DialogBody(QWidget* parent);
    // Around a column a form built already; `content` must have its layout.
    DialogBody(QWidget* content, QWidget* parent);
    // The column the texts go into.
    QVBoxLayout* column() const { return column_; }
    QWidget* content() const { return content_; }
    // The height that shows everything in the column at this body's width.
    int neededHeight() const;

    // The dialog asks its bodies; its own layout leaves them the room beyond the rest.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QWidget* content_;
    QVBoxLayout* column_;
};

// Makes `dialog` (with its layout set) follow its texts' height from now on.
void fitToText(QDialog* dialog);
// The height `dialog` needs at its width for every text whole, and the most its screen allows.
int neededDialogHeight(QDialog* dialog);
int dialogHeightRoom(const QDialog* dialog);

}  // namespace tavrino
