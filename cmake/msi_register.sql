-- Finishes the package that wixl builds from cmake/vardello.wxs with what
-- wixl cannot write: the register folder's rule and the upgrade of a package
-- of the same version. One statement a line, each run by msibuild -q
-- (cmake/msi_package.sh); lines starting with -- are comments.
--
-- The search: VARDELLO_REGISTER_FOUND holds the path of
-- Documents\Vardello\zqvmailer.dbf when that file is there (depth 0: that
-- folder only), before any component is costed.
CREATE TABLE `DrLocator` (`Signature_` CHAR(72) NOT NULL, `Parent` CHAR(72), `Path` CHAR(255), `Depth` SHORT PRIMARY KEY `Signature_`, `Parent`, `Path`)
INSERT INTO `Signature` (`Signature`, `FileName`) VALUES ('RegisterTableFile', 'zqvmailer.dbf')
INSERT INTO `DrLocator` (`Signature_`, `Path`, `Depth`) VALUES ('RegisterTableFile', '[PersonalFolder]Vardello', 0)
INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('VARDELLO_REGISTER_FOUND', 'RegisterTableFile')
INSERT INTO `InstallUISequence` (`Action`, `Sequence`) VALUES ('AppSearch', 50)
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('AppSearch', 50)
UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;VARDELLO_REGISTER_FOUND' WHERE `Property` = 'SecureCustomProperties'
-- The empty register goes in only where no register table is: a false
-- component condition leaves the component alone in every install, upgrade,
-- repair and uninstall.
UPDATE `Component` SET `Condition` = 'NOT VARDELLO_REGISTER_FOUND' WHERE `Component` = 'RegisterTable'
-- The new register gets the mark of the machine's code page from the
-- installed tool (cmake/vardello.wxs) right after the install, only when the
-- empty register went in. Scheduled here: a sequence element in the .wxs
-- makes wixl move the removal of an older version after InstallFinalize too.
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('MarkRegisterCodePage', '$RegisterTable = 3 AND NOT VARDELLO_REGISTER_FOUND', 6601)
-- msidbComponentAttributesNeverOverwrite (128): the same rule as Windows
-- Installer's own component bit, which wixl does not write.
UPDATE `Component` SET `Attributes` = 128 WHERE `Component` = 'RegisterTable'
-- A package of the same version built again (its product code is new)
-- replaces the installed one too, instead of going in beside it: the search
-- for older versions gets msidbUpgradeAttributesVersionMaxInclusive (512)
-- beside MigrateFeatures (1). The attributes are part of the row's key, so
-- the row is written anew; @UPGRADE_CODE@ and @VERSION@ are the package's.
DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'
INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('@UPGRADE_CODE@', '@VERSION@', 513, 'WIX_UPGRADE_DETECTED')
