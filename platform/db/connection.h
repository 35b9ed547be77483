#pragma once
// TCustomConnection: a component that connects to something datasets use
// (a database) and keeps the list of datasets registered as its clients.
// Open and Close wrap the descendant's DoConnect and DoDisconnect in the
// Before/After connect and disconnect events.

#include <cstdint>
#include <vector>

#include "platform/rtl/component.h"

class TDataSet;

class TCustomConnection : public TComponent {
    VOD_CLASS(TCustomConnection, TComponent)

public:
    explicit TCustomConnection(TComponent* AOwner) : TComponent(AOwner) {}
    ~TCustomConnection() override;

    bool Connected() const { return GetConnected(); }
    // While the component is loading only the value is kept; Loaded
    // applies it.
    void SetConnected(bool Value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }
    void Loaded() override;

    // Datasets that use this connection.
    void RegisterClient(TObject* Client);
    void UnRegisterClient(TObject* Client);
    int32_t DataSetCount() const;
    TDataSet* DataSets(int32_t Index) const;
    const std::vector<TObject*>& Clients() const { return clients_; }
    bool StreamedConnected() const { return streamedConnected_; }

    TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
    virtual bool GetConnected() const { return false; }
    virtual void DoConnect() {}
    virtual void DoDisconnect() {}
    // Raises "Cannot perform this operation on a closed connection".
    void CheckConnected() const;

private:
    std::vector<TObject*> clients_;
    bool streamedConnected_ = false;
};
