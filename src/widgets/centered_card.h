#pragma once
// A card of fixed width centred on a page (sign-in, binding and failure screens). The card sits in
// a row between stretches, so wrapped text inside it gets the height it needs.
class QFrame;
class QWidget;

namespace tavrino {

QFrame* makeCenteredCard(QWidget* page, int width);

}  // namespace tavrino
