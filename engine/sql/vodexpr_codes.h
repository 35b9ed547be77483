/*
 * Names the numbers that give the nodes of a syntax tree their meaning: a kind says what sort of
 * node it is, and a code read together with that kind says which one. Operators, functions,
 * extended operators, clauses, trigger actions, procedural statements and statements are spread
 * along one 8-bit run up to 255, while kinds, object kinds, item positions and token kinds each
 * count on their own. Some codes share a number, 156 for example, so a code is read only once the
 * kind is known. Context bits are combined with a bitwise OR; the other values are compared whole.
 */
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
// The step from 9 to 11 leaves 10 without a name in this list. A table indexed directly by kind
// therefore needs 61 slots, 0 to 60, and must cope with the unnamed ones.
inline constexpr uint8_t etkCollationName = 11;
inline constexpr uint8_t etkColumnName = 12;
// RenameReferences compares kinds exactly, so renaming with this kind leaves an etkColumnName node
// of the same name as it is. This kind also turns on two further steps there: places that refer to
// a select item of the renamed column are edited in the text, and select items named after the
// column are renamed.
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
// Item 0 is the selected expression. When it is a renamed column, an alias made of the old name,
// alone or followed by digits, changes too: with Total renamed to Amount, Total2 becomes Amount,
// or Amount1 if a sibling in the list already holds Amount. An alias that the text spells out is
// kept.
inline constexpr uint8_t etkSelectItem = 45;
// Reference may point to an etkSelectItem, and Name then has to match that item's Alias.
// RenameDerivedItemNames copies the alias into Name again after it renames items, otherwise the
// two would drift apart.
inline constexpr uint8_t etkOrderItem = 46;  // GROUP BY / ORDER BY item, select-item reference
inline constexpr uint8_t etkStatementDecl = 47;
inline constexpr uint8_t etkStatementName = 48;
inline constexpr uint8_t etkStoreName = 49;
inline constexpr uint8_t etkTableName = 50;
// Renaming with this kind also visits column qualifiers. A column whose Reference is a renamed
// table and whose SchemaName spells the old name takes the new one, unless the table's alias is
// that same name, since the qualifier then means the alias.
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
// The comparisons are 4 to 8 and 11, so a range test from 4 to 11 would also accept eopModulus and
// eopMultiply. Swapping the operands of an ordering comparison moves the code by 2: a >= b with
// code 5 is b <= a with code 7, and 6 pairs with 8 in the same way.
inline constexpr uint8_t eopGreaterOrEqual = 5;
inline constexpr uint8_t eopGreater = 6;
inline constexpr uint8_t eopLessOrEqual = 7;
inline constexpr uint8_t eopLess = 8;
inline constexpr uint8_t eopModulus = 9;
inline constexpr uint8_t eopMultiply = 10;
inline constexpr uint8_t eopNotEqual = 11;
// A sign and a subtraction are both written with a minus, yet they have separate codes, 12 here
// and 15 for eopSubtract, so the code tells them apart even where the kind is not at hand.
inline constexpr uint8_t eopMinus = 12;  // unary
inline constexpr uint8_t eopNot = 13;    // unary
inline constexpr uint8_t eopOr = 14;
inline constexpr uint8_t eopSubtract = 15;
// The operators end here because 17 already belongs to the functions; another operator cannot
// simply take the next number.
inline constexpr uint8_t eopIntervalDifference = 16;

// ---- extended operators (kind 24): item 0 is the tested operand ----------------

inline constexpr uint8_t exoBetween = 110;
inline constexpr uint8_t exoContains = 111;
inline constexpr uint8_t exoContainsAny = 112;
inline constexpr uint8_t exoIn = 113;
inline constexpr uint8_t exoIsNotNull = 114;
inline constexpr uint8_t exoIsNull = 115;
inline constexpr uint8_t exoLike = 116;
// Negated forms have no common offset. Between, Contains, ContainsAny and In are negated by adding
// 7, so 110 becomes 117, but Like goes from 116 to 121, and adding 7 there would give 123, which
// is eclAsc. For the null tests the negated form comes first, 114 before 115. Map each pair by
// name.
inline constexpr uint8_t exoNotBetween = 117;
inline constexpr uint8_t exoNotContains = 118;
inline constexpr uint8_t exoNotContainsAny = 119;
inline constexpr uint8_t exoNotIn = 120;
inline constexpr uint8_t exoNotLike = 121;

// ---- built-in function codes (kind 26) -----------------------------------------

inline constexpr uint8_t efnFirst = 17;
// Same number as efnFirst, which only marks the start of the range. The function codes run from 17
// to 109 without a gap, 93 in all, so a table starting at efnFirst holds efnCount at 36 - 17 = 19.
inline constexpr uint8_t efnAborted = 17;
inline constexpr uint8_t efnAbs = 18;
inline constexpr uint8_t efnAcos = 19;
inline constexpr uint8_t efnAsin = 20;
inline constexpr uint8_t efnAtan = 21;
inline constexpr uint8_t efnAtan2 = 22;
// The SQL aggregates are scattered through the range, with AVG at 23, COUNT at 36, MAX and MIN at
// 75 and 76 and SUM at 100. They have to be listed one by one, as a range from 23 to 100 would
// take in efnCos and many other scalar functions.
inline constexpr uint8_t efnAvg = 23;
inline constexpr uint8_t efnBof = 24;
inline constexpr uint8_t efnCardinality = 25;
// Shares 26 with eclCaseConditionList, just as the next code shares 27 with eclCaseBranchList. The
// number alone does not say which is meant; the node's kind must.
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
// The ten field codes, 52 to 61, follow efnExtract directly and are ordered by name, not by size
// of the unit: the hour is 55 but the month is 57. Comparing two of them says nothing about which
// unit is larger.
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
// Also the value of efnLast. The range cannot grow upward, because 110 is exoBetween; a larger
// efnLast would make an extended operator pass as a function.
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
// In each set operation the ALL form is the plain code plus 1: 130 and 131, 133 and 134, 140 and
// 141. The pairs are not neighbours, and the numbers between them include join codes, so a range
// test from 130 to 141 does not mean a set operation.
inline constexpr uint8_t eclExceptAll = 131;
inline constexpr uint8_t eclInnerJoin = 132;
inline constexpr uint8_t eclIntersect = 133;
inline constexpr uint8_t eclIntersectAll = 134;
// The join codes 126, 132, 136 and 139 lie apart, with optimizer, set operation and other markers
// between them, so each join type has to be tested by name.
inline constexpr uint8_t eclJoinOptimizeCosts = 135;
inline constexpr uint8_t eclLeftOuterJoin = 136;
inline constexpr uint8_t eclNoJoinOptimize = 137;
inline constexpr uint8_t eclRange = 138;
inline constexpr uint8_t eclRightOuterJoin = 139;
inline constexpr uint8_t eclUnion = 140;
inline constexpr uint8_t eclUnionAll = 141;
// The same number as eclDefault. That one stands on a clause node of kind 9 and this one on a
// constant of kind 14, so a test for 156 must check the kind first.
inline constexpr uint8_t eclElseCondition = 156;  // the TRUE constant of a CASE condition list

// ---- routine parameter and parameter declaration codes ---------------------------

inline constexpr uint8_t eprmIn = 169;
// The four parameter codes, 169, 170, 173 and 177, are mixed with clause codes. A range test from
// 169 to 177 would also accept eclMoveTo at 171 and eclBlock at 172.
inline constexpr uint8_t eprmInOut = 170;
inline constexpr uint8_t eprmOut = 173;
inline constexpr uint8_t eprmResult = 177;

// ---- clause codes of the statement grammars ---------------------------------------

inline constexpr uint8_t eclElement = 1;  // CREATE TABLE element; ADD of an ALTER TABLE
inline constexpr uint8_t eclCaseConditionList = 26;
inline constexpr uint8_t eclCaseBranchList = 27;
inline constexpr uint8_t eclCascade = 153;
inline constexpr uint8_t eclCheck = 154;     // constraint
inline constexpr uint8_t eclComputed = 155;  // COMPUTED ALWAYS AS
inline constexpr uint8_t eclDefault = 156;   // DEFAULT value clause (kind 9)
inline constexpr uint8_t eclGeneratedByDefault = 157;
inline constexpr uint8_t eclDropDefault = 158;
inline constexpr uint8_t eclForeignKey = 164;  // constraint
inline constexpr uint8_t eclGeneratedExpr = 165;
inline constexpr uint8_t eclGeneratedIdentity = 166;
inline constexpr uint8_t eclIfConditionList = 167;
inline constexpr uint8_t eclIfBranchList = 168;
inline constexpr uint8_t eclMoveTo = 171;
// This value belongs in the code of the node, while its kind is etkBlock, 7. Both are uint8_t, so
// the compiler does not notice when one is used in place of the other.
inline constexpr uint8_t eclBlock = 172;       // BEGIN ... END block (kind 7)
inline constexpr uint8_t eclPrimaryKey = 174;  // constraint
inline constexpr uint8_t eclRestartWith = 175;
inline constexpr uint8_t eclRestrict = 176;
inline constexpr uint8_t eclDescription = 178;  // ALTER COLUMN / CONSTRAINT ... DESCRIPTION
inline constexpr uint8_t eclSetDefault = 179;   // referential action; ALTER COLUMN ... SET
inline constexpr uint8_t eclSetNull = 180;
inline constexpr uint8_t eclUnique = 181;  // constraint

// Trigger actions: the code of a trigger name node.
inline constexpr uint8_t etaAfterAll = 143;
// Each timing lists its actions in the same order: all, delete, insert, load update, update. A
// before action is the after action plus 5 and an error action is the after action plus 16, so
// after insert at 145 goes with 150 and 161.
inline constexpr uint8_t etaAfterDelete = 144;
inline constexpr uint8_t etaAfterInsert = 145;
inline constexpr uint8_t etaAfterLoadUpdate = 146;
inline constexpr uint8_t etaAfterUpdate = 147;
inline constexpr uint8_t etaBeforeAll = 148;
inline constexpr uint8_t etaBeforeDelete = 149;
inline constexpr uint8_t etaBeforeInsert = 150;
inline constexpr uint8_t etaBeforeLoadUpdate = 151;
inline constexpr uint8_t etaBeforeUpdate = 152;
// The error actions do not follow on from eotherwise adjacent before actions: 153 to 158 are
// clause codes. A single range from 143 to 163 would therefore count eclCascade or eclDefault as a
// trigger action.
inline constexpr uint8_t etaErrorAll = 159;
inline constexpr uint8_t etaErrorDelete = 160;
inline constexpr uint8_t etaErrorInsert = 161;
inline constexpr uint8_t etaErrorLoadUpdate = 162;
inline constexpr uint8_t etaErrorUpdate = 163;

// ---- procedural statements (kind 16) ---------------------------------------------

inline constexpr uint8_t eprFirst = 182;
// Same number as eprFirst, the lower bound of the procedural range. The codes of this group apply
// to nodes of kind etkProcedural, while the statements from 215 upward use etkStatement.
inline constexpr uint8_t eprAbort = 182;
inline constexpr uint8_t eprCall = 183;
inline constexpr uint8_t eprCase = 184;
inline constexpr uint8_t eprClose = 185;
inline constexpr uint8_t eprCommit = 186;
inline constexpr uint8_t eprDeclare = 187;
inline constexpr uint8_t eprDeleteCursor = 188;
inline constexpr uint8_t eprExecute = 189;
inline constexpr uint8_t eprExecuteImmediate = 190;
inline constexpr uint8_t eprFetch = 191;
// The numbering steps from 191 to 193. A table over eprFirst to eprLast has 214 - 182 + 1 = 33
// slots for 32 named codes, and a range check by itself also lets 192 through.
inline constexpr uint8_t eprIf = 193;
inline constexpr uint8_t eprInsertCursor = 194;
inline constexpr uint8_t eprIterate = 195;
inline constexpr uint8_t eprLeave = 196;
inline constexpr uint8_t eprLoop = 197;
inline constexpr uint8_t eprOpen = 198;
inline constexpr uint8_t eprPrepare = 199;
inline constexpr uint8_t eprRaise = 200;
inline constexpr uint8_t eprRefresh = 201;
inline constexpr uint8_t eprRepeat = 202;
inline constexpr uint8_t eprRetry = 203;
inline constexpr uint8_t eprReturn = 204;
inline constexpr uint8_t eprRollback = 205;
inline constexpr uint8_t eprAssign = 206;  // SET target = value
inline constexpr uint8_t eprSetLogMessage = 207;
inline constexpr uint8_t eprSetProgress = 208;
inline constexpr uint8_t eprSetStatusMessage = 209;
inline constexpr uint8_t eprStartTransaction = 210;
inline constexpr uint8_t eprUnprepare = 211;
inline constexpr uint8_t eprUpdateCursor = 212;
inline constexpr uint8_t eprUse = 213;
inline constexpr uint8_t eprWhile = 214;
// Moves with the highest procedural code. The next number, 215, is estFirst, so the range has no
// room above it.
inline constexpr uint8_t eprLast = 214;

// ---- statements (kind 23) ----------------------------------------------------------

inline constexpr uint8_t estFirst = 215;
inline constexpr uint8_t estAlter = 215;
inline constexpr uint8_t estBackup = 216;
inline constexpr uint8_t estSetBackupsStore = 217;
inline constexpr uint8_t estCompare = 218;
inline constexpr uint8_t estCopyFile = 219;
inline constexpr uint8_t estCreate = 220;
inline constexpr uint8_t estDelete = 221;
inline constexpr uint8_t estDeleteFile = 222;
inline constexpr uint8_t estDisable = 223;
inline constexpr uint8_t estDisconnect = 224;
inline constexpr uint8_t estDrop = 225;
inline constexpr uint8_t estEmpty = 226;
inline constexpr uint8_t estEnable = 227;
inline constexpr uint8_t estExport = 228;
inline constexpr uint8_t estSetFilesStore = 229;
inline constexpr uint8_t estGrant = 230;  // keyword only
// GRANT is split by what is granted, and the node carries 231 or 232 instead of the keyword's 230.
// REVOKE is laid out the same way, with 245 for the keyword and 246 and 247 for the two
// statements.
inline constexpr uint8_t estGrantPrivileges = 231;
inline constexpr uint8_t estGrantRoles = 232;
inline constexpr uint8_t estImport = 233;
inline constexpr uint8_t estInsert = 234;
inline constexpr uint8_t estLoadUpdates = 235;
inline constexpr uint8_t estMigrate = 236;
inline constexpr uint8_t estOptimize = 237;
inline constexpr uint8_t estPublish = 238;
inline constexpr uint8_t estRemove = 239;
inline constexpr uint8_t estRename = 240;
inline constexpr uint8_t estRenameFile = 241;
inline constexpr uint8_t estRepair = 242;
inline constexpr uint8_t estReset = 243;
inline constexpr uint8_t estRestore = 244;
inline constexpr uint8_t estRevoke = 245;  // keyword only
inline constexpr uint8_t estRevokePrivileges = 246;
inline constexpr uint8_t estRevokeRoles = 247;
inline constexpr uint8_t estSaveUpdates = 248;
inline constexpr uint8_t estSelect = 249;
inline constexpr uint8_t estSet = 250;  // keyword only
// The statements written with SET are not neighbours: the stores are at 217, 229 and 254 and the
// migrator is here at 251, so the keyword code 250 does not start a group.
inline constexpr uint8_t estSetMigrator = 251;
inline constexpr uint8_t estUnpublish = 252;
inline constexpr uint8_t estUpdate = 253;
inline constexpr uint8_t estSetUpdatesStore = 254;
inline constexpr uint8_t estVerify = 255;
// This is the largest value a uint8_t can hold, so no statement code can be added above it. A loop
// with a uint8_t counter that runs while the counter is <= estLast never ends, since 255 + 1 wraps
// to 0; count in a wider type.
inline constexpr uint8_t estLast = 255;

// Object kinds: the sub-code of CREATE, ALTER, DROP, RENAME, ENABLE,
// DISABLE and RESET statement nodes.
inline constexpr int32_t eokDatabase = 1;
// Object kinds count from 1 on their own and repeat numbers used elsewhere: 9 is a table here, but
// etkClause as a node kind and eopModulus as an operator. They are int32_t, unlike the 8-bit kinds
// and codes.
inline constexpr int32_t eokFunction = 2;
inline constexpr int32_t eokIndex = 3;
inline constexpr int32_t eokJob = 4;
inline constexpr int32_t eokStore = 5;
inline constexpr int32_t eokMigrator = 6;
inline constexpr int32_t eokProcedure = 7;
inline constexpr int32_t eokRole = 8;
inline constexpr int32_t eokTable = 9;
inline constexpr int32_t eokTextFilter = 10;
inline constexpr int32_t eokTextIndex = 11;
inline constexpr int32_t eokTrigger = 12;
inline constexpr int32_t eokUser = 13;
inline constexpr int32_t eokView = 14;
inline constexpr int32_t eokWordGenerator = 15;
inline constexpr int32_t eokModule = 16;
inline constexpr int32_t eokServerSessionStatistics = 17;

// ---- query node item positions -----------------------------------------------------

inline constexpr int32_t eqiTypes = 0;
inline constexpr int32_t eqiSetOperation = 1;
inline constexpr int32_t eqiSelectList = 2;
// Positions go from 2 to 5, so items 3 and 4 of a query node have no name here. Code that walks
// the items by index passes over them and cannot assume that each index has a constant.
inline constexpr int32_t eqiInto = 5;
// FirstFromTable reads this item of the nearest enclosing query and takes item 0 of it as the
// first table. The default database, schema and table names of a compiled expression come from
// that table. The item can be null, in which case those names stay empty.
inline constexpr int32_t eqiFrom = 6;
inline constexpr int32_t eqiWhere = 7;
inline constexpr int32_t eqiGroupBy = 8;
inline constexpr int32_t eqiHaving = 9;
inline constexpr int32_t eqiSetOperand = 10;
inline constexpr int32_t eqiOrderBy = 11;
inline constexpr int32_t eqiOptions = 12;
// Items of a table reference.
inline constexpr int32_t etiQuery = 0;
// These positions apply to a table reference and overlap those of a query node: item 1 is the
// conditions here but the set operation there. Check the kind of the node before indexing it.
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
// A bit of its own and not the absence of ectxConstraintColumns, so a mask can hold either, both
// or neither, and clearing one does not set the other.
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
// Bit 31 is the last one, and all 32 are taken, so another flag needs a wider mask type. The value
// is 2147483648, which does not fit an int32_t; masks have to stay unsigned when stored or passed
// on.
inline constexpr uint32_t ectxCompatibility = 1u << 31;

// The masks with which the owners of stand-alone texts parse them.
inline constexpr uint32_t ectxCatalogExpr = ectxSchemaQualifier | ectxColumnQualifier;  // 3072
inline constexpr uint32_t ectxColumnExpr = ectxNoUserFunctions;                         // 524288
inline constexpr uint32_t ectxFilterExpr = ectxContains;                                // 8388608
// The bits of ectxCatalogExpr plus ectxQueries: 1024 + 2048 + 64 = 3136. A bit added to
// ectxCatalogExpr does not arrive here by itself, because the mask is spelled out from the single
// bits.
inline constexpr uint32_t ectxCatalogQuery =
    ectxQueries | ectxSchemaQualifier | ectxColumnQualifier;  // 3136

// ---- lexical token kinds of the scanner ----------------------------------------------

inline constexpr uint8_t elxEnd = 0;
// The named token kinds stay between 0 and 8, below the printable ASCII characters that begin at
// 32, so they cannot collide with a character that stands for itself, such as an opening
// parenthesis with kind 40. A new kind must keep clear of that area as well.
inline constexpr uint8_t elxIdentifier = 1;
inline constexpr uint8_t elxString = 3;
inline constexpr uint8_t elxQuotedIdentifier = 4;
inline constexpr uint8_t elxCharCode = 5;
inline constexpr uint8_t elxInteger = 6;
inline constexpr uint8_t elxNumber = 7;
inline constexpr uint8_t elxHexBytes = 8;
// Every other kind is the code of the single character itself.
