#pragma once
// The information tables of a database as the layout test dumps them: the
// table's storage sizes, its columns (SQL type, "CI" for the
// case-insensitive collation flag) and its indexes (type and columns).

inline constexpr char kInformationLayoutsGolden[] = R"(SchemaObjects blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  ParentName VARCHAR(40) CI
  ParentType VARCHAR(30) CI
  Name VARCHAR(40) CI
  Type VARCHAR(30) CI
  CreateSQL CLOB CI
  PostCreateSQL CLOB CI
  PreDropSQL CLOB CI
  DropSQL CLOB CI
  index __PrimaryKey type 1 on __RowID
  index ParentName type 0 on ParentName
  index ParentType type 0 on ParentType
  index Name type 0 on Name
  index Type type 0 on Type
SchemaDifference blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  ParentName VARCHAR(40) CI
  ParentType VARCHAR(30) CI
  Name VARCHAR(40) CI
  Type VARCHAR(30) CI
  AlterSQL CLOB CI
  index __PrimaryKey type 1 on __RowID
  index ParentName type 0 on ParentName
  index ParentType type 0 on ParentType
  index Name type 0 on Name
  index Type type 0 on Type
Dependencies blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  ParentName VARCHAR(40) CI
  ParentType VARCHAR(15) CI
  Name VARCHAR(40) CI
  Type VARCHAR(15) CI
  DependentParentName VARCHAR(40) CI
  DependentParentType VARCHAR(15) CI
  DependentName VARCHAR(40) CI
  DependentType VARCHAR(40) CI
  index __PrimaryKey type 1 on __RowID
  index ParentName type 0 on ParentName
  index ParentType type 0 on ParentType
  index Name type 0 on Name
  index Type type 0 on Type
  index DependentParentName type 0 on DependentParentName
  index DependentParentType type 0 on DependentParentType
  index DependentName type 0 on DependentName
  index DependentType type 0 on DependentType
Tables blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  Name VARCHAR(40) CI
  Description CLOB
  Attributes CLOB
  Version DECIMAL(19,2)
  ReadOnly BOOLEAN
  Encrypted BOOLEAN
  RowSize INTEGER
  IndexPageSize INTEGER
  BlobBlockSize INTEGER
  PublishBlockSize INTEGER
  PublishCompression INTEGER
  MaxRowBufferSize INTEGER
  MaxIndexBufferSize INTEGER
  MaxBlobBufferSize INTEGER
  MaxPublishBufferSize INTEGER
  Published BOOLEAN
  PublishedOn TIMESTAMP
  PublishID VARCHAR(60) CI
  CreateSQL CLOB CI
  DropSQL CLOB CI
  index __PrimaryKey type 1 on __RowID
  index Name type 0 on Name
TemporaryTables blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  Name VARCHAR(40) CI
  Description CLOB
  Attributes CLOB
  Version DECIMAL(19,2)
  ReadOnly BOOLEAN
  Encrypted BOOLEAN
  RowSize INTEGER
  IndexPageSize INTEGER
  BlobBlockSize INTEGER
  MaxRowBufferSize INTEGER
  MaxIndexBufferSize INTEGER
  MaxBlobBufferSize INTEGER
  index __PrimaryKey type 1 on __RowID
  index Name type 0 on Name
TablePrivileges blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  Name VARCHAR(40) CI
  Privilege VARCHAR(15) CI
  GrantedTo VARCHAR(40) CI
  GrantedBy VARCHAR(40) CI
  index __PrimaryKey type 1 on __RowID
  index Name type 0 on Name
  index GrantedTo type 0 on GrantedTo
TableColumns blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  TableName VARCHAR(40) CI
  Name VARCHAR(40) CI
  Description CLOB
  Type VARCHAR(30) CI
  Collation VARCHAR(40) CI
  Length INTEGER
  Precision INTEGER
  Scale INTEGER
  BlobCompression INTEGER
  Nullable BOOLEAN
  ErrorCode INTEGER
  ErrorMessage CLOB
  Generated BOOLEAN
  GeneratedWhen VARCHAR(15) CI
  GenerateExpr CLOB
  Identity BOOLEAN
  IdentitySeed INTEGER
  IdentityIncrement INTEGER
  Computed BOOLEAN
  ComputeExpr CLOB
  DefaultExpr CLOB
  OrdinalPos INTEGER
  CreateSQL CLOB CI
  DropSQL CLOB CI
  index __PrimaryKey type 1 on __RowID
  index TableName type 0 on TableName
  index Name type 0 on Name
Constraints blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  TableName VARCHAR(40) CI
  Name VARCHAR(40) CI
  Description CLOB
  Type VARCHAR(15) CI
  EnforcingIndex VARCHAR(40) CI
  TargetTable VARCHAR(40) CI
  TargetTableConstraint VARCHAR(40) CI
  UpdateAction VARCHAR(15) CI
  DeleteAction VARCHAR(15) CI
  CheckExpr CLOB
  ErrorCode INTEGER
  ErrorMessage CLOB
  CreateSQL CLOB CI
  DropSQL CLOB CI
  index __PrimaryKey type 1 on __RowID
  index TableName type 0 on TableName
  index Name type 0 on Name
  index Type type 0 on Type
  index TargetTable type 0 on TargetTable
ConstraintColumns blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  TableName VARCHAR(40) CI
  ConstraintName VARCHAR(40) CI
  ColumnName VARCHAR(40) CI
  OrdinalPos INTEGER
  index __PrimaryKey type 1 on __RowID
  index TableName type 0 on TableName
  index ConstraintName type 0 on ConstraintName
  index ColumnName type 0 on ColumnName
Indexes blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  TableName VARCHAR(40) CI
  Name VARCHAR(40) CI
  Description CLOB
  Type VARCHAR(15) CI
  OwnerConstraint VARCHAR(40) CI
  IndexedWordLength INTEGER
  FilterTypeColumn VARCHAR(40) CI
  WordGenerator VARCHAR(40) CI
  CreateSQL CLOB CI
  DropSQL CLOB CI
  index __PrimaryKey type 1 on __RowID
  index TableName type 0 on TableName
  index Name type 0 on Name
  index Type type 0 on Type
IndexColumns blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  TableName VARCHAR(40) CI
  IndexName VARCHAR(40) CI
  ColumnName VARCHAR(40) CI
  Descending BOOLEAN
  Collation VARCHAR(40) CI
  OrdinalPos INTEGER
  index __PrimaryKey type 1 on __RowID
  index TableName type 0 on TableName
  index IndexName type 0 on IndexName
  index ColumnName type 0 on ColumnName
Triggers blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  TableName VARCHAR(40) CI
  Name VARCHAR(40) CI
  Description CLOB
  ActionTime VARCHAR(15) CI
  ActionType VARCHAR(15) CI
  Condition CLOB
  Definition CLOB
  Enabled BOOLEAN
  OrdinalPos INTEGER
  CreateSQL CLOB CI
  DropSQL CLOB CI
  index __PrimaryKey type 1 on __RowID
  index TableName type 0 on TableName
  index Name type 0 on Name
TriggerColumns blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  TableName VARCHAR(40) CI
  TriggerName VARCHAR(40) CI
  ColumnName VARCHAR(40) CI
  OrdinalPos INTEGER
  index __PrimaryKey type 1 on __RowID
  index TableName type 0 on TableName
  index TriggerName type 0 on TriggerName
  index ColumnName type 0 on ColumnName
Views blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  Name VARCHAR(40) CI
  Description CLOB
  Attributes CLOB
  Version DECIMAL(19,2)
  Definition CLOB
  Updateable BOOLEAN
  WithCheck BOOLEAN
  CreateSQL CLOB CI
  DropSQL CLOB CI
  index __PrimaryKey type 1 on __RowID
  index Name type 0 on Name
TemporaryViews blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  Name VARCHAR(40) CI
  Description CLOB
  Definition CLOB
  Updateable BOOLEAN
  index __PrimaryKey type 1 on __RowID
  index Name type 0 on Name
ViewPrivileges blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  Name VARCHAR(40) CI
  Privilege VARCHAR(15) CI
  GrantedTo VARCHAR(40) CI
  GrantedBy VARCHAR(40) CI
  index __PrimaryKey type 1 on __RowID
  index Name type 0 on Name
  index GrantedTo type 0 on GrantedTo
ViewColumns blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  ViewName VARCHAR(40) CI
  Name VARCHAR(40) CI
  Origin VARCHAR(120) CI
  Type VARCHAR(30) CI
  Collation VARCHAR(40) CI
  Length INTEGER
  Precision INTEGER
  Scale INTEGER
  OrdinalPos INTEGER
  index __PrimaryKey type 1 on __RowID
  index ViewName type 0 on ViewName
  index Name type 0 on Name
Procedures blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  Name VARCHAR(40) CI
  Description CLOB
  Attributes CLOB
  Version DECIMAL(19,2)
  Implementation VARCHAR(15) CI
  Definition CLOB
  ModuleName VARCHAR(60) CI
  NumParams INTEGER
  CreateSQL CLOB CI
  DropSQL CLOB CI
  index __PrimaryKey type 1 on __RowID
  index Name type 0 on Name
ProcedurePrivileges blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  Name VARCHAR(40) CI
  Privilege VARCHAR(15) CI
  GrantedTo VARCHAR(40) CI
  GrantedBy VARCHAR(40) CI
  index __PrimaryKey type 1 on __RowID
  index Name type 0 on Name
  index GrantedTo type 0 on GrantedTo
ProcedureParams blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  ProcedureName VARCHAR(40) CI
  Name VARCHAR(40) CI
  Description CLOB
  Mode VARCHAR(15) CI
  Type VARCHAR(30) CI
  Collation VARCHAR(40) CI
  Length INTEGER
  Precision INTEGER
  Scale INTEGER
  OrdinalPos INTEGER
  index __PrimaryKey type 1 on __RowID
  index ProcedureName type 0 on ProcedureName
  index Name type 0 on Name
Functions blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  Name VARCHAR(40) CI
  Description CLOB
  Attributes CLOB
  Version DECIMAL(19,2)
  Implementation VARCHAR(15) CI
  Definition CLOB
  ModuleName VARCHAR(60) CI
  NumParams INTEGER
  Type VARCHAR(30) CI
  Collation VARCHAR(40) CI
  Length INTEGER
  Precision INTEGER
  Scale INTEGER
  CreateSQL CLOB CI
  DropSQL CLOB CI
  index __PrimaryKey type 1 on __RowID
  index Name type 0 on Name
FunctionPrivileges blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  Name VARCHAR(40) CI
  Privilege VARCHAR(15) CI
  GrantedTo VARCHAR(40) CI
  GrantedBy VARCHAR(40) CI
  index __PrimaryKey type 1 on __RowID
  index Name type 0 on Name
  index GrantedTo type 0 on GrantedTo
FunctionParams blob 64 row 4096 index 8192 blobbuffer 4096
  __RowID INTEGER
  FunctionName VARCHAR(40) CI
  Name VARCHAR(40) CI
  Description CLOB
  Mode VARCHAR(15) CI
  Type VARCHAR(30) CI
  Collation VARCHAR(40) CI
  Length INTEGER
  Precision INTEGER
  Scale INTEGER
  OrdinalPos INTEGER
  index __PrimaryKey type 1 on __RowID
  index FunctionName type 0 on FunctionName
  index Name type 0 on Name
)";
