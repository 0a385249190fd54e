#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QVariantAnimation;

// An indeterminate progress ring: a turning arc. Turns only while shown, so a
// hidden ring costs nothing.
class AnelProgresso final : public QWidget
{
    Q_OBJECT
public:
    explicit AnelProgresso(int tamanho, const QColor& cor, QWidget* parent = nullptr);

    QColor cor() const { return m_cor; }
    void setCor(const QColor& cor);
    bool girando() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_tamanho;
    QColor m_cor;
    int m_angulo = 0;
    QVariantAnimation* m_animacao;
};

// A screen (or part of one) that is waiting: a ring in the primary colour and,
// below it, the message. Children: "loadingAnel", "loadingMensagemLabel".
class AppLoading final : public QWidget
{
    Q_OBJECT
public:
    explicit AppLoading(const QString& mensagem = {}, QWidget* parent = nullptr);

    QString mensagem() const;
    void setMensagem(const QString& mensagem);

private:
    AnelProgresso* m_anel;
    QLabel* m_mensagem;
};
