#pragma once

#include <QPushButton>
#include <QString>

class AnelProgresso;

enum class AppButtonStyle
{
    filled,
    outlined,
    text,
    destructive
};

// The program's button. Its label, on one line, is cut with an ellipsis when
// the button is narrower than it; an optional icon (18 px) goes before it.
// While loading, a white busy ring (child "appButtonAnel") takes the icon's
// place and the button is disabled. Outlined buttons fill the width unless
// told otherwise. Press = QPushButton::clicked.
class AppButton : public QPushButton
{
    Q_OBJECT
public:
    explicit AppButton(const QString& label, AppButtonStyle style = AppButtonStyle::filled,
                       QWidget* parent = nullptr);

    QString label() const { return text(); }
    void setLabel(const QString& label);

    AppButtonStyle estilo() const { return m_estilo; }
    void setEstilo(AppButtonStyle estilo);

    QString iconName() const { return m_iconName; }
    void setIconName(const QString& nomeMaterial);

    // Disables the button and shows the ring; turning it off restores the
    // enabled state the button had before.
    void setLoading(bool loading);
    bool loading() const { return m_loading; }

    // Fill the available width.
    void setExpand(bool expand);
    bool expand() const;

    // The label as drawn (elided to the button's width).
    QString rotuloVisivel() const { return _linha().rotulo; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Linha
    {
        QRect icone; // invalid without icon or ring
        QRect texto;
        QString rotulo;
    };
    Linha _linha() const;
    bool _temIcone() const;
    QRect _areaDoConteudo() const;
    QColor _corDoConteudo() const;
    void _posicionarAnel();

    AppButtonStyle m_estilo;
    QString m_iconName;
    bool m_loading = false;
    bool m_habilitadoAntesDeCarregar = true;
    AnelProgresso* m_anel;
};
