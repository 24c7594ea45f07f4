import { Component, type ReactNode } from 'react';
import { EmptyState } from '../widgets/widgets';

export const PAGE_FAILED = 'This tool hit a problem. Pick another from the tray.';

/**
 * Replaces a page that throws while rendering. The panel keys it by page id,
 * so choosing another page mounts a fresh boundary.
 */
export class ErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override render(): ReactNode {
    return this.state.failed ? <EmptyState>{PAGE_FAILED}</EmptyState> : this.props.children;
  }
}
