#include "PlainToolTip.h"

#include <QTextDocument>

QString plainToolTip(const QString &text)
{
    // The tooltip decides by the same test whether to render markup; text it would show as it
    // is stays unchanged.
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}
