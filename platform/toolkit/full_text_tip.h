// A one-line text box too narrow for its text shows the whole text as its
// tooltip; one that shows all of it keeps the tooltip of the panel file.
#ifndef DOVIRAZ_TOOLKIT_FULL_TEXT_TIP_H
#define DOVIRAZ_TOOLKIT_FULL_TEXT_TIP_H

#include <QString>

class QLineEdit;

namespace tk {

// Asked when the tooltip is due, so the box's width at that moment decides.
void showFullTextOnHover(QLineEdit* box);
// The tooltip the box would show now.
QString fullTextTip(const QLineEdit* box);

}  // namespace tk

#endif
