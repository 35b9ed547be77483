-- The demonstration database Demo: the companies the generator's target
-- names, their sites, and the lookup tables the field editors read.
-- Every searched or named character column compares without regard to
-- case (ANSI_CI). Each statement ends with a semicolon at the end of a line.

CREATE TABLE Markets (
  _ID INTEGER NOT NULL,
  _MktDesc VARCHAR(40) COLLATE ANSI_CI,
  PRIMARY KEY (_ID)
);

CREATE TABLE OrgType (
  _ID INTEGER NOT NULL,
  _Description VARCHAR(40) COLLATE ANSI_CI,
  PRIMARY KEY (_ID)
);

-- Size bands: a band may carry a staff range, a turnover range or both.
CREATE TABLE SandT (
  _Band INTEGER NOT NULL,
  _Staff VARCHAR(20) COLLATE ANSI_CI,
  _Turnover VARCHAR(20) COLLATE ANSI_CI,
  PRIMARY KEY (_Band)
);

CREATE TABLE SICCode (
  _ID INTEGER NOT NULL,
  _Description VARCHAR(80) COLLATE ANSI_CI,
  PRIMARY KEY (_ID)
);

CREATE TABLE SICGroup (
  _ID INTEGER NOT NULL,
  _Description VARCHAR(60) COLLATE ANSI_CI,
  PRIMARY KEY (_ID)
);

-- One word per row: the multi-word columns of Companies hold these words.
CREATE TABLE Products (
  _Product VARCHAR(30) COLLATE ANSI_CI NOT NULL,
  PRIMARY KEY (_Product)
);

CREATE TABLE Profiles (
  _Profile VARCHAR(30) COLLATE ANSI_CI NOT NULL,
  PRIMARY KEY (_Profile)
);

CREATE TABLE Flags (
  _Flag VARCHAR(30) COLLATE ANSI_CI NOT NULL,
  PRIMARY KEY (_Flag)
);

CREATE TABLE STDCodes (
  _Code VARCHAR(6) COLLATE ANSI_CI NOT NULL,
  _Area VARCHAR(30) COLLATE ANSI_CI,
  PRIMARY KEY (_Code)
);

CREATE TABLE Companies (
  _ID INTEGER NOT NULL,
  _Name VARCHAR(80) COLLATE ANSI_CI NOT NULL,
  _Created DATE NOT NULL,
  _ModDate DATE,
  _eMailDomain VARCHAR(60) COLLATE ANSI_CI,
  _Website VARCHAR(80) COLLATE ANSI_CI,
  _URLList CLOB COLLATE ANSI_CI,
  _Links CLOB COLLATE ANSI_CI,
  _fkCompanies_Parent INTEGER,
  _fkMarkets INTEGER,
  _fkOrgType INTEGER,
  _fkSandT_Staffing INTEGER,
  _fkSandT_Turnover INTEGER,
  _fkSICCode INTEGER,
  _fkSICGroup INTEGER,
  _Source VARCHAR(30) COLLATE ANSI_CI,
  _Status VARCHAR(20) COLLATE ANSI_CI,
  _YearEnd VARCHAR(10) COLLATE ANSI_CI,
  _Products VARCHAR(200) COLLATE ANSI_CI,
  _Profile VARCHAR(200) COLLATE ANSI_CI,
  _UserFlags VARCHAR(200) COLLATE ANSI_CI,
  _CreditLimit DECIMAL(12,2),
  _Notes CLOB COLLATE ANSI_CI,
  _PNotes VARCHAR(250) COLLATE ANSI_CI,
  _ChangeLog CLOB COLLATE ANSI_CI,
  PRIMARY KEY (_ID)
);

CREATE INDEX Companies_Name ON Companies (_Name);

CREATE TABLE Sites (
  _ID INTEGER NOT NULL,
  _fkCompanies INTEGER NOT NULL,
  _Address1 VARCHAR(60) COLLATE ANSI_CI NOT NULL,
  _Address2 VARCHAR(60) COLLATE ANSI_CI,
  _Town VARCHAR(40) COLLATE ANSI_CI,
  _County VARCHAR(40) COLLATE ANSI_CI,
  _Country VARCHAR(30) COLLATE ANSI_CI,
  _PostCode VARCHAR(10) COLLATE ANSI_CI,
  _cSTDCode VARCHAR(6) COLLATE ANSI_CI,
  _Switchboard VARCHAR(20) COLLATE ANSI_CI,
  _Notes CLOB COLLATE ANSI_CI,
  _ChangeLog CLOB COLLATE ANSI_CI,
  PRIMARY KEY (_ID),
  CONSTRAINT Sites_Companies FOREIGN KEY (_fkCompanies) REFERENCES Companies (_ID)
);

-- Word searches (CONTAINS) on the columns whose tests offer them.
CREATE TEXT INDEX Companies_Notes ON Companies (_Notes);
CREATE TEXT INDEX Companies_Products ON Companies (_Products);
CREATE TEXT INDEX Companies_Profile ON Companies (_Profile);
CREATE TEXT INDEX Companies_UserFlags ON Companies (_UserFlags);
CREATE TEXT INDEX Sites_Notes ON Sites (_Notes);
