/*
 * Runs the connect and disconnect sequence shared by connection components and keeps a list of
 * client objects. SetConnected does nothing when the state already matches; otherwise it calls the
 * Before event, the descendant's hook and the After event in that order. A value set during
 * loading waits until Loaded applies it. The client list holds plain pointers without owning them.
 */
#include "platform/db/connection.h"

#include <algorithm>

#include "platform/db/dataset.h"
#include "platform/db/dbconsts.h"
#include "platform/db/dberrors.h"
#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TCustomConnection)

TCustomConnection::~TCustomConnection() {
    // Descendants disconnect in their own destructor; the client list is
    // only forgotten here.
    clients_.clear();
}

void TCustomConnection::SetConnected(bool Value) {
    if (ComponentState().Contains(csLoading)) {
        streamedConnected_ = Value;
        return;
    }
    if (Value == GetConnected()) {
        return;
    }
    if (Value) {
        if (BeforeConnect) {
            BeforeConnect(this);
        }
        // An exception from BeforeConnect or from this call leaves at once, so AfterConnect
        // follows a completed connect only.
        DoConnect();
        if (AfterConnect) {
            AfterConnect(this);
        }
    } else {
        if (BeforeDisconnect) {
            BeforeDisconnect(this);
        }
        DoDisconnect();
        if (AfterDisconnect) {
            AfterDisconnect(this);
        }
    }
}

void TCustomConnection::Loaded() {
    TComponent::Loaded();
    if (streamedConnected_) {
        // Cleared before connecting, so a failed attempt leaves no request behind.
        streamedConnected_ = false;
        SetConnected(true);
    }
}

void TCustomConnection::RegisterClient(TObject* Client) {
    if (std::find(clients_.begin(), clients_.end(), Client) == clients_.end()) {
        clients_.push_back(Client);
    }
}

void TCustomConnection::UnRegisterClient(TObject* Client) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), Client), clients_.end());
}

int32_t TCustomConnection::DataSetCount() const {
    return static_cast<int32_t>(std::count_if(clients_.begin(), clients_.end(), [](TObject* c) {
        return dynamic_cast<TDataSet*>(c) != nullptr;
    }));
}

TDataSet* TCustomConnection::DataSets(int32_t Index) const {
    int32_t i = 0;
    for (TObject* client : clients_) {
        // Index counts datasets alone: with the clients other, A, B, Index 1 gives B. A negative
        // Index matches nothing and ends in the exception.
        if (auto* dataSet = dynamic_cast<TDataSet*>(client)) {
            if (i++ == Index) {
                return dataSet;
            }
        }
    }
    throw EListError("List index out of bounds");
}

void TCustomConnection::CheckConnected() const {
    if (!GetConnected()) {
        DatabaseError(dbmsg::ConnectionClosed, this);
    }
}
