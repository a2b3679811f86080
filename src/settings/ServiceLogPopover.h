#pragma once

// The "View Logs" popover of an endpoint row: the supervisor's captured
// standard output and error of the row's service, each under its heading,
// in a 500 x 400 scrolling area. A popup: a click outside or Escape closes
// it. Its texts follow the supervisor while it is open and pass the
// supervisor's secret redaction once more.

#include <QFrame>
#include <QPointer>
#include <QString>

class LocalGatewayManager;
class QLabel;

class ServiceLogPopover : public QFrame {
    Q_OBJECT
public:
    ServiceLogPopover(QString serviceId, LocalGatewayManager* supervisor, QWidget* parent = nullptr);

    // Shows the popover below `anchor`, its top on the anchor's bottom edge.
    void popUp(QWidget* anchor);

    QString stdoutText() const;
    QString stderrText() const;

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyColors();

    QString m_serviceId;
    QPointer<LocalGatewayManager> m_supervisor;
    QLabel* m_stdout = nullptr;
    QLabel* m_stderr = nullptr;
    QList<QLabel*> m_headings;
};
