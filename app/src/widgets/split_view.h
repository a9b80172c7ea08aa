// A split view whose divider is drawn with a grooved handle; the first area starts at
// a given width.
#pragma once

#include <QSplitter>

namespace gl {

class SplitView : public QSplitter {
    Q_OBJECT
public:
    SplitView(int initialFirstWidth, QWidget *parent = nullptr);

protected:
    QSplitterHandle *createHandle() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int initialFirstWidth_;
    bool sized_ = false;
};

} // namespace gl
