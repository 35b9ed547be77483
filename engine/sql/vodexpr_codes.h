#pragma once
// The numbering shared by the parser, the validater, the text builder and
// the evaluator: node kinds, operator, predicate, function, clause,
// statement and procedural codes, and the context mask bits that the
// parser passes down every parse operation. The evaluator indexes its
// handler tables by these codes, so no code may ever be renumbered.

#include <cstdint>

// ---- node kinds (TVODExprToken::Kind) ----------------------------------------

inline constexpr uint8_t etkArrayVariable = 1;
inline constexpr uint8_t etkArrayVariableRef = 2;
inline constexpr uint8_t etkArrayElementRef = 3;
inline constexpr uint8_t etkGrantee = 4;
inline constexpr uint8_t etkBackupName = 5;
inline constexpr uint8_t etkBinaryOp = 6;
inline constexpr uint8_t etkBlock = 7;
inline constexpr uint8_t etkStatementList = 8;
inline constexpr uint8_t etkClause = 9;  // generic clause or list node
inline constexpr uint8_t etkCollationName = 11;
inline constexpr uint8_t etkColumnName = 12;
inline constexpr uint8_t etkColumnRef = 13;
inline constexpr uint8_t etkConstant = 14;
inline constexpr uint8_t etkConstraint = 15;
inline constexpr uint8_t etkProcedural = 16;
inline constexpr uint8_t etkCursorDecl = 17;
inline constexpr uint8_t etkCursorName = 18;
inline constexpr uint8_t etkDatabaseName = 19;
inline constexpr uint8_t etkDataType = 20;
inline constexpr uint8_t etkParamDecl = 21;
inline constexpr uint8_t etkDynamicParam = 22;
inline constexpr uint8_t etkStatement = 23;
inline constexpr uint8_t etkExtendedOp = 24;
inline constexpr uint8_t etkFileName = 25;
inline constexpr uint8_t etkFunction = 26;
inline constexpr uint8_t etkFunctionName = 27;
inline constexpr uint8_t etkIndexName = 28;
inline constexpr uint8_t etkJobName = 29;
inline constexpr uint8_t etkJoin = 30;
inline constexpr uint8_t etkOuterColumnRef = 31;
inline constexpr uint8_t etkMigratorName = 32;
inline constexpr uint8_t etkModuleName = 33;
inline constexpr uint8_t etkRoutineParam = 34;
inline constexpr uint8_t etkParamRef = 35;
inline constexpr uint8_t etkPrivilege = 36;
inline constexpr uint8_t etkProcedureName = 37;
inline constexpr uint8_t etkProcedureCall = 38;
inline constexpr uint8_t etkQuery = 39;
inline constexpr uint8_t etkRoleName = 40;
inline constexpr uint8_t etkTriggerColumn = 41;
inline constexpr uint8_t etkRowValue = 42;
inline constexpr uint8_t etkRowVariable = 43;
inline constexpr uint8_t etkScriptRoot = 44;
inline constexpr uint8_t etkSelectItem = 45;
inline constexpr uint8_t etkOrderItem = 46;  // GROUP BY / ORDER BY item, select-item reference
inline constexpr uint8_t etkStatementDecl = 47;
inline constexpr uint8_t etkStatementName = 48;
inline constexpr uint8_t etkStoreName = 49;
inline constexpr uint8_t etkTableName = 50;
inline constexpr uint8_t etkTableRef = 51;
inline constexpr uint8_t etkTextFilterName = 52;
inline constexpr uint8_t etkTriggerName = 53;
inline constexpr uint8_t etkUnaryOp = 54;
inline constexpr uint8_t etkUpdatesName = 55;
inline constexpr uint8_t etkUserName = 56;
inline constexpr uint8_t etkVariable = 57;
inline constexpr uint8_t etkVariableRef = 58;
inline constexpr uint8_t etkViewName = 59;
inline constexpr uint8_t etkWordGeneratorName = 60;

// ---- binary (kind 6) and unary (kind 54) operator codes ------------------------

inline constexpr uint8_t eopAdd = 1;  // also concatenation
inline constexpr uint8_t eopAnd = 2;
inline constexpr uint8_t eopDivide = 3;
inline constexpr uint8_t eopEqual = 4;
inline constexpr uint8_t eopGreaterOrEqual = 5;
inline constexpr uint8_t eopGreater = 6;
inline constexpr uint8_t eopLessOrEqual = 7;
inline constexpr uint8_t eopLess = 8;
inline constexpr uint8_t eopModulus = 9;
inline constexpr uint8_t eopMultiply = 10;
inline constexpr uint8_t eopNotEqual = 11;
inline constexpr uint8_t eopMinus = 12;  // unary
inline constexpr uint8_t eopNot = 13;    // unary
inline constexpr uint8_t eopOr = 14;
inline constexpr uint8_t eopSubtract = 15;
inline constexpr uint8_t eopIntervalDifference = 16;

// ---- extended operators (kind 24): item 0 is the tested operand ----------------

inline constexpr uint8_t exoBetween = 110;
inline constexpr uint8_t exoContains = 111;
inline constexpr uint8_t exoContainsAny = 112;
inline constexpr uint8_t exoIn = 113;
inline constexpr uint8_t exoIsNotNull = 114;
inline constexpr uint8_t exoIsNull = 115;
inline constexpr uint8_t exoLike = 116;
inline constexpr uint8_t exoNotBetween = 117;
inline constexpr uint8_t exoNotContains = 118;
inline constexpr uint8_t exoNotContainsAny = 119;
inline constexpr uint8_t exoNotIn = 120;
inline constexpr uint8_t exoNotLike = 121;

// ---- built-in function codes (kind 26) -----------------------------------------

inline constexpr uint8_t efnFirst = 17;
inline constexpr uint8_t efnAborted = 17;
inline constexpr uint8_t efnAbs = 18;
inline constexpr uint8_t efnAcos = 19;
inline constexpr uint8_t efnAsin = 20;
inline constexpr uint8_t efnAtan = 21;
inline constexpr uint8_t efnAtan2 = 22;
inline constexpr uint8_t efnAvg = 23;
inline constexpr uint8_t efnBof = 24;
inline constexpr uint8_t efnCardinality = 25;
inline constexpr uint8_t efnCaseConditions = 26;
inline constexpr uint8_t efnCaseResults = 27;
inline constexpr uint8_t efnCast = 28;
inline constexpr uint8_t efnCeiling = 29;
inline constexpr uint8_t efnCoalesce = 30;
inline constexpr uint8_t efnColumnCount = 31;
inline constexpr uint8_t efnColumnName = 32;
inline constexpr uint8_t efnConcat = 33;
inline constexpr uint8_t efnCos = 34;
inline constexpr uint8_t efnCot = 35;
inline constexpr uint8_t efnCount = 36;
inline constexpr uint8_t efnCurrentComputer = 37;
inline constexpr uint8_t efnCurrentDatabase = 38;
inline constexpr uint8_t efnCurrentDate = 39;
inline constexpr uint8_t efnCurrentGUID = 40;
inline constexpr uint8_t efnCurrentTime = 41;
inline constexpr uint8_t efnCurrentTimestamp = 42;
inline constexpr uint8_t efnCurrentUser = 43;
inline constexpr uint8_t efnCurrentVersion = 44;
inline constexpr uint8_t efnDegrees = 45;
inline constexpr uint8_t efnEof = 46;
inline constexpr uint8_t efnErrorCode = 47;
inline constexpr uint8_t efnErrorMsg = 48;
inline constexpr uint8_t efnExists = 49;
inline constexpr uint8_t efnExp = 50;
inline constexpr uint8_t efnExtract = 51;
inline constexpr uint8_t efnExtractDay = 52;
inline constexpr uint8_t efnExtractDayOfWeek = 53;
inline constexpr uint8_t efnExtractDayOfYear = 54;
inline constexpr uint8_t efnExtractHour = 55;
inline constexpr uint8_t efnExtractMinute = 56;
inline constexpr uint8_t efnExtractMonth = 57;
inline constexpr uint8_t efnExtractMSecond = 58;
inline constexpr uint8_t efnExtractSecond = 59;
inline constexpr uint8_t efnExtractWeek = 60;
inline constexpr uint8_t efnExtractYear = 61;
inline constexpr uint8_t efnFloor = 62;
inline constexpr uint8_t efnCase = 63;
inline constexpr uint8_t efnIfNull = 64;
inline constexpr uint8_t efnIf = 65;
inline constexpr uint8_t efnInTransaction = 66;
inline constexpr uint8_t efnLastIdentity = 67;
inline constexpr uint8_t efnLeft = 68;
inline constexpr uint8_t efnLength = 69;
inline constexpr uint8_t efnList = 70;
inline constexpr uint8_t efnLoadingUpdates = 71;
inline constexpr uint8_t efnLn = 72;
inline constexpr uint8_t efnLog10 = 73;
inline constexpr uint8_t efnLower = 74;
inline constexpr uint8_t efnMax = 75;
inline constexpr uint8_t efnMin = 76;
inline constexpr uint8_t efnNullIf = 77;
inline constexpr uint8_t efnOccurs = 78;
inline constexpr uint8_t efnOperation = 79;
inline constexpr uint8_t efnPi = 80;
inline constexpr uint8_t efnPosition = 81;
inline constexpr uint8_t efnPower = 82;
inline constexpr uint8_t efnQuotedStr = 83;
inline constexpr uint8_t efnRadians = 84;
inline constexpr uint8_t efnRand = 85;
inline constexpr uint8_t efnRepeat = 86;
inline constexpr uint8_t efnReplace = 87;
inline constexpr uint8_t efnRight = 88;
inline constexpr uint8_t efnRound = 89;
inline constexpr uint8_t efnRowCount = 90;
inline constexpr uint8_t efnRowsAffected = 91;
inline constexpr uint8_t efnRunSum = 92;
inline constexpr uint8_t efnSensitive = 93;
inline constexpr uint8_t efnSign = 94;
inline constexpr uint8_t efnSin = 95;
inline constexpr uint8_t efnSqrt = 96;
inline constexpr uint8_t efnStdDev = 97;
inline constexpr uint8_t efnStmtResult = 98;
inline constexpr uint8_t efnSubstring = 99;
inline constexpr uint8_t efnSum = 100;
inline constexpr uint8_t efnSumOfSquares = 101;
inline constexpr uint8_t efnTan = 102;
inline constexpr uint8_t efnTrim = 103;
inline constexpr uint8_t efnAllTrim = 104;
inline constexpr uint8_t efnLTrim = 105;
inline constexpr uint8_t efnRTrim = 106;
inline constexpr uint8_t efnTrunc = 107;
inline constexpr uint8_t efnUserFunction = 108;
inline constexpr uint8_t efnUpper = 109;
inline constexpr uint8_t efnLast = 109;

// ---- clause and marker codes -----------------------------------------------------

inline constexpr uint8_t eclList = 0;
inline constexpr uint8_t eclAll = 122;
inline constexpr uint8_t eclAsc = 123;
inline constexpr uint8_t eclCollate = 124;
inline constexpr uint8_t eclCorrelatedQuery = 125;  // on a query node
inline constexpr uint8_t eclCommaJoin = 126;        // on a join node
inline constexpr uint8_t eclDerivedTable = 127;     // on a table reference
inline constexpr uint8_t eclDesc = 128;
inline constexpr uint8_t eclDistinct = 129;
inline constexpr uint8_t eclExcept = 130;
inline constexpr uint8_t eclExceptAll = 131;
inline constexpr uint8_t eclInnerJoin = 132;
inline constexpr uint8_t eclIntersect = 133;
inline constexpr uint8_t eclIntersectAll = 134;
inline constexpr uint8_t eclJoinOptimizeCosts = 135;
inline constexpr uint8_t eclLeftOuterJoin = 136;
inline constexpr uint8_t eclNoJoinOptimize = 137;
inline constexpr uint8_t eclRange = 138;
inline constexpr uint8_t eclRightOuterJoin = 139;
inline constexpr uint8_t eclUnion = 140;
inline constexpr uint8_t eclUnionAll = 141;
inline constexpr uint8_t eclElseCondition = 156;  // the TRUE constant of a CASE condition list

// ---- routine parameter and parameter declaration codes ---------------------------

inline constexpr uint8_t eprmIn = 169;
inline constexpr uint8_t eprmInOut = 170;
inline constexpr uint8_t eprmOut = 173;
inline constexpr uint8_t eprmResult = 177;

// ---- procedural statements (kind 16) ---------------------------------------------

inline constexpr uint8_t eprFirst = 182;
inline constexpr uint8_t eprLast = 214;

// ---- statements (kind 23) ----------------------------------------------------------

inline constexpr uint8_t estFirst = 215;
inline constexpr uint8_t estSelect = 249;
inline constexpr uint8_t estLast = 255;

// ---- query node item positions -----------------------------------------------------

inline constexpr int32_t eqiTypes = 0;
inline constexpr int32_t eqiSetOperation = 1;
inline constexpr int32_t eqiSelectList = 2;
inline constexpr int32_t eqiInto = 5;
inline constexpr int32_t eqiFrom = 6;
inline constexpr int32_t eqiWhere = 7;
inline constexpr int32_t eqiGroupBy = 8;
inline constexpr int32_t eqiHaving = 9;
inline constexpr int32_t eqiSetOperand = 10;
inline constexpr int32_t eqiOrderBy = 11;
inline constexpr int32_t eqiOptions = 12;
// Items of a table reference.
inline constexpr int32_t etiQuery = 0;
inline constexpr int32_t etiConditions = 1;
inline constexpr int32_t etiJoins = 2;

// ---- context mask bits ----------------------------------------------------------------

inline constexpr uint32_t ectxAggregates = 1u << 0;
inline constexpr uint32_t ectxWildcard = 1u << 1;
inline constexpr uint32_t ectxDynamicParams = 1u << 2;
inline constexpr uint32_t ectxOutputParams = 1u << 3;
inline constexpr uint32_t ectxNoParamList = 1u << 4;
inline constexpr uint32_t ectxSelectItem = 1u << 5;
inline constexpr uint32_t ectxQueries = 1u << 6;
inline constexpr uint32_t ectxDatabaseOps = 1u << 7;
inline constexpr uint32_t ectxExceptions = 1u << 8;
inline constexpr uint32_t ectxDatabaseQualifier = 1u << 9;
inline constexpr uint32_t ectxSchemaQualifier = 1u << 10;
inline constexpr uint32_t ectxColumnQualifier = 1u << 11;
inline constexpr uint32_t ectxResultCursors = 1u << 12;
inline constexpr uint32_t ectxConstraintColumns = 1u << 13;
inline constexpr uint32_t ectxNoConstraintColumns = 1u << 14;
inline constexpr uint32_t ectxOrdering = 1u << 15;
inline constexpr uint32_t ectxDeclarations = 1u << 16;
inline constexpr uint32_t ectxTerminator = 1u << 17;
inline constexpr uint32_t ectxReturn = 1u << 18;
inline constexpr uint32_t ectxNoUserFunctions = 1u << 19;
inline constexpr uint32_t ectxNoOrderBy = 1u << 20;
inline constexpr uint32_t ectxRequireBegin = 1u << 21;
inline constexpr uint32_t ectxNoCollate = 1u << 22;
inline constexpr uint32_t ectxContains = 1u << 23;
inline constexpr uint32_t ectxNothingAfterEnd = 1u << 24;
inline constexpr uint32_t ectxRetry = 1u << 25;
inline constexpr uint32_t ectxInto = 1u << 26;
inline constexpr uint32_t ectxNotNullToCaller = 1u << 27;
inline constexpr uint32_t ectxNoRange = 1u << 28;
inline constexpr uint32_t ectxRowValues = 1u << 29;
inline constexpr uint32_t ectxRowValueAlways = 1u << 30;
inline constexpr uint32_t ectxCompatibility = 1u << 31;

// The masks with which the owners of stand-alone texts parse them.
inline constexpr uint32_t ectxCatalogExpr = ectxSchemaQualifier | ectxColumnQualifier;  // 3072
inline constexpr uint32_t ectxColumnExpr = ectxNoUserFunctions;                         // 524288
inline constexpr uint32_t ectxFilterExpr = ectxContains;                                // 8388608
inline constexpr uint32_t ectxCatalogQuery =
    ectxQueries | ectxSchemaQualifier | ectxColumnQualifier;  // 3136

// ---- lexical token kinds of the scanner ----------------------------------------------

inline constexpr uint8_t elxEnd = 0;
inline constexpr uint8_t elxIdentifier = 1;
inline constexpr uint8_t elxString = 3;
inline constexpr uint8_t elxQuotedIdentifier = 4;
inline constexpr uint8_t elxCharCode = 5;
inline constexpr uint8_t elxInteger = 6;
inline constexpr uint8_t elxNumber = 7;
inline constexpr uint8_t elxHexBytes = 8;
// Every other kind is the code of the single character itself.
