-- The catalogue template "qm.dat". The build turns this file into the template beside the program;
-- the program copies it to the user's data folder on first run and upgrades it (the IMAGES table
-- of metadata backups, with the columns naming the file each backup was made of, is added by the
-- upgrade, not here, so that old catalogues and new ones take the same path).

-- Thumbnail cache of the browser: one row per thumbnail.
CREATE TABLE FILES (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    FOLDERNAME VARCHAR(500),  -- folder of the image, with trailing separator
    FILENAME VARCHAR(500),    -- file name without folder
    FOLDERHASH BIGINT,        -- folder key (FolderHash Min of FOLDERNAME)
    MODIFIED BIGINT,          -- last-write time of the file, 100 ns units since 1601-01-01 UTC
    TAGS VARCHAR(20),
    STARS SMALLINT,
    IMAGEWIDTH INTEGER,
    IMAGEHEIGHT INTEGER,
    THUMBNAIL BLOB,
    COMMENTS VARCHAR(20),
    EXIF VARCHAR(20),
    INFO BLOB,
    ISFOLDER BOOLEAN
);

-- A folder's thumbnails are read with one query on the folder key.
CREATE INDEX FILES_FOLDERHASH ON FILES (FOLDERHASH);

-- Schema version and other parameters.
CREATE TABLE SETTINGS (
    PARAM VARCHAR(50),
    VALUE
);

INSERT INTO SETTINGS (PARAM, VALUE) VALUES ('version', 2);
