// SPDX-License-Identifier: MIT
#pragma once

#include <support/test_support.h>

#include <ui/controls/inert_text_document.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

namespace folvia::test {

// A real PNG file for the renderers' tests: solid red and taller than any
// line of text, so a document that showed it grows by its height and a grab
// that drew it holds red pixels.
class RedPicture {
public:
    static constexpr int kWidth = 60;
    static constexpr int kHeight = 900;

    RedPicture()
    {
        QImage picture(kWidth, kHeight, QImage::Format_RGB32);
        picture.fill(QColor(255, 0, 0));
        picture.save(path(), "PNG");
        QBuffer bytes(&m_png);
        bytes.open(QIODevice::WriteOnly);
        picture.save(&bytes, "PNG");
    }

    QString path() const { return m_folder.file(QStringLiteral("figure.png")); }
    QString fileUrl() const { return QUrl::fromLocalFile(path()).toString(); }
    QString dataUrl() const { return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(m_png.toBase64()); }

private:
    TempFolder m_folder;
    QByteArray m_png;
};

// The pixels of an image that are clearly red.
inline int redPixels(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                ++count;
        }
    return count;
}

// The texts of the image placeholders of a document, in order.
inline QStringList placeholderTexts(const QTextDocument &document)
{
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().objectType() == ::folvia::ui::kImagePlaceholderObject)
                texts.append(it.fragment().charFormat().stringProperty(::folvia::ui::kImagePlaceholderText));
    return texts;
}

} // namespace folvia::test
