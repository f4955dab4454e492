/*
 * Lays out a page that centres a fixed-width card. The stretches on either side of the row centre
 * it horizontally, and the 2:3 stretches above and below set it a little above the middle.
 */
#include "widgets/centered_card.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariant>

namespace tavrino {

QFrame* makeCenteredCard(QWidget* page, int width) {
    page->setProperty("macRole", "page");
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(2);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* card = new QFrame(page);
    card->setProperty("card", true);
    card->setFixedWidth(width);
    row->addWidget(card);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(3);
    return card;
}

}  // namespace tavrino
