#pragma once

#include "ui/mixins/Observable.h"

#include <QDialog>
#include <memory>
#include <vector>

class AppButton;
class NotaDetalheController;
class QLabel;

// "Excluir nota": removes a note that never reached the API, with its files.
// "Excluir" waits for the removal; when it fails the dialog stays open with
// the reason. Opened with open(); deletes itself when closed.
// Children: "exclusaoErroLabel", "fecharExclusaoButton", "confirmarExclusaoButton".
class ExclusaoNotaDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExclusaoNotaDialog)

public:
    ExclusaoNotaDialog(std::shared_ptr<NotaDetalheController> controller, QWidget* parent);
    ~ExclusaoNotaDialog() override;

private:
    std::shared_ptr<NotaDetalheController> m_controller;
    QLabel* m_erro = nullptr;
    AppButton* m_excluir = nullptr;
    std::vector<Subscription> m_observacoes;
};
