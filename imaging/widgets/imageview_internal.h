#pragma once

#include "imaging/widgets/imageview.h"

#include <QWidget>

class QPaintEvent;

// The view's rulers: shared by the view's sources, not part of the widget's interface.
namespace orvelle::imaging {

// One ruler along the top or the left of the view, ticked in the view's ruler unit and scrolled
// with the picture.
class ImageRuler : public QWidget
{
public:
    ImageRuler(ImageView* view, Qt::Orientation orientation) : QWidget(view), m_view(view), m_orientation(orientation)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ImageView* m_view;
    Qt::Orientation m_orientation;
};

} // namespace orvelle::imaging
