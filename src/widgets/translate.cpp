#include "widgets/translate.h"

#include "core/common/translation.h"

namespace kestro {

QString TrQ(const QString& Text) {
    // An empty msgid would find the catalogue's header.
    if (Text.isEmpty()) return Text;
    return QString::fromStdString(Tr(Text.toStdString()));
}

}  // namespace kestro
